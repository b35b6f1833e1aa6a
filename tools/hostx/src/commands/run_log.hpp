#pragma once

// The log of `run --log FILE`: one line per executed instruction of the run, in run order, and
// one per read request answered when its program ends, as text for people or as JSON lines (one
// object per line, keys named as the fields of the device's records), for the tiles and transfers
// chosen. Lines are written as the run makes them, never held.

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "commands/output_format.hpp"
#include "output/streamed_output.hpp"
#include "vorelk/device.hpp"

namespace hostx {

// Which lines a log keeps: those of the programs run on one of `tiles` for one of `transfers`;
// an empty list keeps all.
struct RunLogFilter {
  std::vector<std::uint16_t> tiles;
  std::vector<vorelk_device::TransferRef> transfers;

  [[nodiscard]] bool keeps(vorelk_device::TransferRef transfer, std::uint16_t tile) const;
};

// The transfer of a --log-transfer value: "input:K" or "output:K", K decimal or 0x hex; or the
// message for a value that is neither.
[[nodiscard]] std::expected<vorelk_device::TransferRef, std::string> log_transfer_named(
    std::string_view value);

// One line of text, without its newline:
//   input 1 complete tile 0 #5 0x782a02c3 send 2 words from word 0x1402c towards 3 => sent 2
//   words from 0x500b0: header host-to-tile short tile 0 to 0x53fc0 host 0x1000 64 bytes
//   input 1 complete tile 0 #5 answered: host 0x1000..0x1040 into tile 0 0x53fc0..0x54000
[[nodiscard]] std::string executed_text(const vorelk_device::ExecutedInstruction& instruction);
[[nodiscard]] std::string answered_text(const vorelk_device::AnsweredRead& read);

// The same as JSON objects, with "record": "instruction" or "answer" first.
[[nodiscard]] nlohmann::ordered_json executed_json(
    const vorelk_device::ExecutedInstruction& instruction);
[[nodiscard]] nlohmann::ordered_json answered_json(const vorelk_device::AnsweredRead& read);

// Writes the lines a filter keeps to an output as the run tells them.
class RunLog final : public vorelk_device::RunObserver {
 public:
  RunLog(StreamedOutput output, RunLogFilter filter, OutputFormat format)
      : output_(std::move(output)), filter_(std::move(filter)), format_(format) {}

  void executed(const vorelk_device::ExecutedInstruction& instruction) override;
  void answered(const vorelk_device::AnsweredRead& read) override;

  // Writes what is left; fails with the output's first failure.
  [[nodiscard]] std::expected<void, std::string> close() { return output_.close(); }

 private:
  void write_line(std::string line);

  StreamedOutput output_;
  RunLogFilter filter_;
  OutputFormat format_;
};

}  // namespace hostx
