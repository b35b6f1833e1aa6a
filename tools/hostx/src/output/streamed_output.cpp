#include "output/streamed_output.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "output/descriptor_write.hpp"
#include "output/output_target.hpp"

namespace hostx {

std::expected<StreamedOutput, std::string> StreamedOutput::open(const std::string& target) {
  if (target == STANDARD_OUTPUT_TARGET) {
    return StreamedOutput(target, STDOUT_FILENO, std::nullopt);
  }
  const auto refused = [&](int error) {
    return std::unexpected(cannot_write_message(target, error));
  };
  const auto place = target_place(target);
  if (!place) {
    return refused(place.error());
  }
  if (place->way == TargetPlace::Way::ReplaceWhole) {
    auto temporary = TemporaryFile::beside(place->path);
    if (!temporary) {
      return refused(temporary.error());
    }
    const int descriptor = temporary->descriptor();
    return StreamedOutput(target, descriptor, std::move(*temporary));
  }
  const int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | (place->create ? O_CREAT | O_TRUNC : 0);
  const int descriptor = ::open(place->path.c_str(), flags, 0666);
  if (descriptor < 0) {
    return refused(errno);
  }
  StreamedOutput output(target, descriptor, std::nullopt);
  output.owns_descriptor_ = true;
  return output;
}

StreamedOutput::StreamedOutput(StreamedOutput&& other) noexcept
    : target_(std::move(other.target_)),
      descriptor_(std::exchange(other.descriptor_, -1)),
      temporary_(std::move(other.temporary_)),
      owns_descriptor_(std::exchange(other.owns_descriptor_, false)),
      pending_(std::move(other.pending_)),
      error_(other.error_) {
  other.temporary_.reset();
}

StreamedOutput::~StreamedOutput() {
  if (owns_descriptor_) {
    ::close(descriptor_);
  }
}

void StreamedOutput::write(std::string_view text) {
  if (error_ != 0) {
    return;
  }
  pending_ += text;
  if (pending_.size() >= PIECE_BYTES) {
    flush();
  }
}

void StreamedOutput::flush() {
  if (error_ == 0) {
    error_ = write_all(descriptor_, pending_);
  }
  pending_.clear();
}

std::expected<void, std::string> StreamedOutput::close() {
  flush();
  if (owns_descriptor_) {
    owns_descriptor_ = false;
    if (::close(descriptor_) != 0 && error_ == 0) {
      error_ = errno;
    }
  }
  if (temporary_) {
    if (error_ == 0) {
      if (const auto placed = temporary_->put_in_place(); !placed) {
        error_ = placed.error();
      }
    }
    temporary_.reset();
  }
  if (error_ != 0) {
    return std::unexpected(cannot_write_message(target_, error_));
  }
  return {};
}

}  // namespace hostx
