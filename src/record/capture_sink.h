#pragma once
// Where a capture's bytes go. The file is the real side; tests put a slow or full disk
// in its place.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace qx::record {

class CaptureSink {
 public:
  virtual ~CaptureSink() = default;
  // Appends `bytes` whole. False when they could not all be written (the disk is full,
  // say); errorText() then says why. What was written before stays readable.
  virtual bool write(std::span<const std::uint8_t> bytes) = 0;
  // Makes what was written durable before the file is called finished.
  virtual bool sync() = 0;
  virtual std::string errorText() const = 0;
};

// A new file at `path` (an existing one is replaced). Null with `error` set when it cannot
// be created.
std::unique_ptr<CaptureSink> createFileSink(const std::string& path, std::string* error);

}  // namespace qx::record
