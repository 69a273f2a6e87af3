#pragma once
// The link's state as its events carry it: the connection, the data thread and the
// throughput. The windows make their own texts of them.

#include <QMetaType>
#include <cstdint>

namespace qx {

// What the connection is after a step of the connection manager.
enum class LinkConnection {
  NoUnit,             // discovery found no unit
  DataThreadStarted,  // the data thread runs on the selected unit
  DataThreadEnded,    // the data thread was cancelled
  UnitConnected,      // the connect sequence has ended on the selected unit (its name goes with it)
};

// The data thread as the link window's buttons see it.
enum class DataThreadState { None, Running, Paused };

// What came in the last second: every screen comes whole in one transfer, index bytes
// and all, so the screens of a second are its bytes over one transfer's.
struct Throughput {
  std::int32_t bytesPerSecond = 0;
  double screensPerSecond = 0.0;
};

}  // namespace qx

Q_DECLARE_METATYPE(qx::LinkConnection)
Q_DECLARE_METATYPE(qx::DataThreadState)
Q_DECLARE_METATYPE(qx::Throughput)
