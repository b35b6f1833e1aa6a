#include "failure_report.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

// Present when a sanitizer runtime is linked in: it calls the callback before it ends the
// process on an error it found.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace fuzz_support {
namespace {

// Where the input that makes a run fail is written, in the working folder.
constexpr const char* FAILURE_FILE = "fuzz-failure-input";

// The input that is running, for the report of a failure: what it is, and its bytes.
struct CurrentInput {
  char label[512] = {};
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};
CurrentInput current_input;

void write_text(const char* text, std::size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(STDERR_FILENO, text, length);
    if (written <= 0) {
      return;
    }
    text += written;
    length -= static_cast<std::size_t>(written);
  }
}

void write_text(const char* text) {
  std::size_t length = 0;
  while (text[length] != '\0') {
    ++length;
  }
  write_text(text, length);
}

// Names the failing input on standard error, shows its bytes in hex and writes them to
// FAILURE_FILE. Called from a signal handler or a sanitizer's death callback, so it uses only
// async-signal-safe calls.
void report_current_input() {
  static volatile std::sig_atomic_t reported = 0;
  if (reported != 0 || current_input.data == nullptr) {
    return;
  }
  reported = 1;
  write_text("\nfailing input: ");
  write_text(current_input.label);
  write_text("\nbytes (hex): ");
  static constexpr char HEX[] = "0123456789abcdef";
  for (std::size_t i = 0; i < current_input.size; ++i) {
    const char pair[2] = {HEX[current_input.data[i] >> 4], HEX[current_input.data[i] & 0xF]};
    write_text(pair, 2);
  }
  write_text("\nwritten to ");
  write_text(FAILURE_FILE);
  write_text("\n");
  const int fd = ::open(FAILURE_FILE, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    std::size_t done = 0;
    while (done < current_input.size) {
      const ssize_t written = ::write(fd, current_input.data + done, current_input.size - done);
      if (written <= 0) {
        break;
      }
      done += static_cast<std::size_t>(written);
    }
    ::close(fd);
  }
}

void on_fatal_signal(int signal_number) {
  report_current_input();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

}  // namespace

void set_current_input(const std::string& label, const std::uint8_t* data, std::size_t size) {
  std::snprintf(current_input.label, sizeof current_input.label, "%s", label.c_str());
  current_input.data = data;
  current_input.size = size;
}

void clear_current_input() {
  current_input.data = nullptr;
}

void install_failure_reports() {
  for (const int signal_number : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
    std::signal(signal_number, on_fatal_signal);
  }
  if (__sanitizer_set_death_callback != nullptr) {
    __sanitizer_set_death_callback(report_current_input);
  }
}

}  // namespace fuzz_support
