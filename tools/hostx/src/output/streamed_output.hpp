#pragma once

// Output written as it is made, for text too long to hold whole (the log of a run), to a target
// named on the command line by the rules of write_output_target: "-" is standard output; a
// regular file, a name not taken or the regular file a link ends at is written to a temporary file
// beside it, renamed onto it once complete, so that it appears whole or not at all; a device or a
// FIFO is written directly.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "output/whole_file.hpp"

namespace hostx {

class StreamedOutput {
 public:
  // Fails with "cannot write <target>: <reason>".
  [[nodiscard]] static std::expected<StreamedOutput, std::string> open(const std::string& target);
  StreamedOutput(StreamedOutput&& other) noexcept;
  StreamedOutput(const StreamedOutput&) = delete;
  StreamedOutput& operator=(const StreamedOutput&) = delete;
  StreamedOutput& operator=(StreamedOutput&&) = delete;
  // Leaves a replaced file as it was when close() was not called.
  ~StreamedOutput();

  // Takes `text`; what is taken goes out in pieces of about PIECE_BYTES. After a failed write
  // nothing more is written, and close() reports it.
  void write(std::string_view text);

  // Writes what is left and puts a replaced file in place. Fails with "cannot write <target>:
  // <reason>" (or "cannot write standard output: <reason>") for the first failure, leaving a
  // replaced file as it was.
  [[nodiscard]] std::expected<void, std::string> close();

  static constexpr std::size_t PIECE_BYTES = 1 << 16;

 private:
  StreamedOutput(std::string target, int descriptor, std::optional<TemporaryFile> temporary)
      : target_(std::move(target)), descriptor_(descriptor), temporary_(std::move(temporary)) {}

  void flush();

  std::string target_;
  int descriptor_;                          // standard output, a device, or the temporary file's
  std::optional<TemporaryFile> temporary_;  // for a file replaced whole
  bool owns_descriptor_ = false;            // a device opened here, closed by close()
  std::string pending_;
  int error_ = 0;
};

}  // namespace hostx
