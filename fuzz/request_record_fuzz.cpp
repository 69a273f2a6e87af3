// The request-record parser that every side under the driver seam shares, and the
// simulated unit's checks on top of it, fed records of any length and content.
// Whatever the parser accepts keeps the promises its callers build on (the data stage
// lies within the record, a control request's wLength within the data stage); whatever
// the simulated unit accepts, the parser accepts; every fault can be told in words for
// any record, also one it was not found in. Records made by the builders from the
// input's numbers read back as what was put in.
//
// Input: one byte choosing the request code (0: set transfer size, 1: control, 2: bulk,
// else the next four bytes), then the record.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <variant>

#include "fuzz_input.h"
#include "link/protocol.h"
#include "sim/sim_request.h"

namespace {

namespace wire = qx::wire;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "request_record: %s\n", what);
  std::abort();
}

void check(bool holds, const char* what) {
  if (!holds) fail(what);
}

std::uint32_t requestCode(qx::fuzz::FuzzInput& input) {
  switch (input.byte()) {
    case 0: return wire::kIoctlSetTransferSize;
    case 1: return wire::kIoctlSendEp0ControlTransfer;
    case 2: return wire::kIoctlSendNonEp0Transfer;
    default: return input.u32();
  }
}

void checkAccepted(std::uint32_t code, std::span<const std::uint8_t> record, const wire::ParsedRequest& parsed) {
  if (parsed.kind == wire::RequestKind::SetTransferSize) {
    check(code == wire::kIoctlSetTransferSize, "a set-transfer-size read from another code");
    check(record.size() == wire::kSetTransferSizeRecordSize, "a set-transfer-size record of another size");
    check(parsed.transferSize > 0, "transfer size 0 accepted");
    return;
  }
  check(record.size() >= wire::kHeaderSize, "a record without its header accepted");
  check(parsed.dataLength <= record.size() - wire::kHeaderSize, "a data stage past the record accepted");
  if (parsed.kind == wire::RequestKind::Control) {
    check(code == wire::kIoctlSendEp0ControlTransfer, "a control request read from another code");
    check(parsed.endpoint == wire::kControlEndpoint, "a control request off endpoint 0");
    check(parsed.length <= parsed.dataLength, "wLength past the data stage accepted");
  } else {
    check(code == wire::kIoctlSendNonEp0Transfer, "a bulk request read from another code");
    check((parsed.endpoint & wire::kEndpointNumberMask) != 0, "a bulk request on endpoint 0");
    check(parsed.dataLength > 0, "a bulk request without a data stage");
  }
}

void checkEveryFaultCanBeTold(std::uint32_t code, std::span<const std::uint8_t> record) {
  for (int f = 0; f <= static_cast<int>(wire::RecordFault::EmptyBulk); ++f)
    check(!wire::describeFault(static_cast<wire::RecordFault>(f), code, record).empty(), "a fault without words");
}

// What the builders write, from numbers of the input, reads back as written.
void checkBuiltRecordsReadBack(qx::fuzz::FuzzInput& input) {
  const std::uint16_t command = input.u16();
  const std::uint16_t data = input.u16();
  const auto commandRecord = wire::makeCommandRecord(command, data);
  const auto control = wire::parseRequest(wire::kIoctlSendEp0ControlTransfer, commandRecord);
  check(control && control->value == command && control->index == data, "a command record reads back otherwise");
  const auto unit = qx::sim::checkUnitRequest(wire::kIoctlSendEp0ControlTransfer, commandRecord);
  const auto* taken = std::get_if<qx::sim::CommandRequest>(&unit.request);
  check(unit.ok && taken && taken->command == command && taken->data == data, "the unit refuses a command record");

  const std::uint8_t endpoint = input.byte();
  const std::uint32_t size = input.u32();
  const auto sizeRecord = wire::makeSetTransferSizeRecord(endpoint, size);
  const auto setSize = wire::parseRequest(wire::kIoctlSetTransferSize, sizeRecord);
  check(setSize.has_value() == (size > 0), "a set-transfer-size record judged otherwise");
  if (setSize) check(setSize->endpoint == endpoint && setSize->transferSize == size, "a size record reads back otherwise");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qx::fuzz::FuzzInput input({data, size});
  const std::uint32_t code = requestCode(input);
  const std::span<const std::uint8_t> record = input.remaining();

  wire::RecordFault fault = wire::RecordFault::None;
  const auto parsed = wire::parseRequest(code, record, &fault);
  check(parsed.has_value() == (fault == wire::RecordFault::None), "the fault and the answer disagree");
  if (parsed) checkAccepted(code, record, *parsed);
  checkEveryFaultCanBeTold(code, record);

  const qx::sim::UnitRequestCheck unit = qx::sim::checkUnitRequest(code, record);
  check(unit.ok == unit.reason.empty(), "the unit's answer and its reason disagree");
  check(!unit.ok || parsed, "the unit takes a record the parser refuses");

  qx::fuzz::FuzzInput numbers({data, size});
  checkBuiltRecordsReadBack(numbers);
  return 0;
}
