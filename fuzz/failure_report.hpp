#pragma once

// What the standalone driver reports when an input fails: a property that aborts, a sanitizer
// error or a fatal signal. The input that was running is named on standard error, shown in hex
// and written to the file fuzz-failure-input in the working folder.

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz_support {

// Names the input that runs from now on; `data` must stay valid until clear_current_input.
void set_current_input(const std::string& label, const std::uint8_t* data, std::size_t size);
void clear_current_input();

// Reports the current input, if any, when the process ends on a fatal signal or a sanitizer
// error.
void install_failure_reports();

}  // namespace fuzz_support
