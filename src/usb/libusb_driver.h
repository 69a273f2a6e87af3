#pragma once
// The driver seam on real units: the unit's transfer records performed with libusb.
//
// The device path is the unit's device node (/dev/bus/usb/BBB/DDD). Both handles on one
// unit (the data thread's and the command channel's) share one libusb device handle with
// interface 0 claimed once; requests run as asynchronous libusb transfers completed by
// one event-handling thread of the layer.

#include <memory>
#include <string>

#include "link/driver.h"

namespace qx {

class LibusbDriver : public Driver {
 public:
  LibusbDriver();
  ~LibusbDriver() override;  // handles still open keep the libusb context alive

  LibusbDriver(const LibusbDriver&) = delete;
  LibusbDriver& operator=(const LibusbDriver&) = delete;

  std::unique_ptr<DeviceHandle> open(const std::string& devicePath, Access access,
                                     OpenFailure* failure = nullptr) override;

  // False when libusb could not be initialised: every open then fails with Other.
  bool usable() const;

  struct Context;

 private:
  std::shared_ptr<Context> context_;
};

}  // namespace qx
