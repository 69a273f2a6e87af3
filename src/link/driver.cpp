/*
 * Maps each way a request can end to a few plain words for the log.
 */
#include "link/driver.h"

namespace qx {

const char* describe(TransferEnd end) {
  switch (end) {
    case TransferEnd::Pending: return "still in flight";
    case TransferEnd::Ok: return "completed";
    case TransferEnd::BusError: return "bus error";
    case TransferEnd::Stall: return "endpoint stalled";
    case TransferEnd::TimedOut: return "timed out";
    case TransferEnd::Cancelled: return "cancelled";
    case TransferEnd::NoDevice: return "unit gone";
  }
  // Reached only by a value outside the listed enumerators, since every listed case returns.
  return "unknown end";
}

}  // namespace qx
