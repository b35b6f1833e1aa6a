/*
 * Chooses how each named target is written and carries it out. target_place only looks at the file
 * system and returns a way, a path and whether to create; the writers act on that answer. A single
 * target is written at once, while several go through three passes: stage the whole-file
 * replacements, write the in-place targets, then rename. Below the public writers, failures travel
 * as errno values, and cannot_write_message turns them into text with the target as the user named
 * it.
 */
#include "output/output_target.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "output/descriptor_write.hpp"
#include "output/standard_streams.hpp"
#include "output/whole_file.hpp"
#include "text/shown_text.hpp"
#include "vorelk/propagate.hpp"

namespace hostx {
namespace {

// Folds the result into the convention of the other writers here, where 0 means success.
int errno_of(const std::expected<void, int>& result) {
  return result ? 0 : result.error();
}

// Opens `path` as it stands and writes `text` into it; `create` also makes a missing file (the
// one a dangling link names). Returns the errno value of a failure, otherwise 0.
int write_in_place(const std::string& path, std::string_view text, bool create) {
  // Without `create`, a target that has vanished since it was looked at fails to open instead of
  // becoming a new regular file. O_NOCTTY keeps a terminal device from becoming the controlling
  // terminal. The mode 0666 matters only when a file is created, and the umask still narrows it.
  const int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | (create ? O_CREAT | O_TRUNC : 0);
  const int descriptor = ::open(path.c_str(), flags, 0666);
  if (descriptor < 0) {
    return errno;
  }
  int error = write_all(descriptor, text);
  // The descriptor is closed even after a failed write, but a close error is reported only when
  // the write succeeded, so the first cause is kept.
  if (::close(descriptor) != 0 && error == 0) {
    error = errno;
  }
  return error;
}

// The file a link at `path` ends at, with every link on the way resolved.
std::expected<std::string, int> resolved_path(const std::string& path) {
  // Given a null buffer, realpath allocates the result with malloc, so it has to be released with
  // free.
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                             &std::free);
  if (!resolved) {
    return std::unexpected(errno);
  }
  return std::string(resolved.get());
}

// Writes `text` to what `path` names, following the rules of write_output_target; returns the
// errno value of a failure, otherwise 0.
int write_to_path(const std::string& path, std::string_view text) {
  const auto place = target_place(path);
  if (!place) {
    return place.error();
  }
  if (place->way == TargetPlace::Way::ReplaceWhole) {
    return errno_of(replace_file_whole(place->path, text));
  }
  return write_in_place(place->path, text, place->create);
}

}  // namespace

std::expected<TargetPlace, int> target_place(const std::string& target) {
  using enum TargetPlace::Way;
  struct stat entry {};
  // lstat describes a link itself, which lets the code below tell a link from the file it names.
  if (::lstat(target.c_str(), &entry) != 0) {
    // ENOENT means that the name is free; another error, such as a folder that may not be
    // searched, goes back to the caller.
    if (errno == ENOENT) {
      return TargetPlace{ReplaceWhole, target};
    }
    return std::unexpected(errno);
  }
  if (S_ISREG(entry.st_mode)) {
    return TargetPlace{ReplaceWhole, target};
  }
  if (!S_ISLNK(entry.st_mode)) {
    return TargetPlace{InPlace, target};
  }
  struct stat named {};
  if (::stat(target.c_str(), &named) != 0) {
    // The link exists, since lstat found it, so ENOENT here means that it dangles. Writing through
    // it with `create` makes the missing file and keeps the link.
    if (errno == ENOENT) {
      return TargetPlace{InPlace, target, true};
    }
    return std::unexpected(errno);
  }
  if (!S_ISREG(named.st_mode)) {
    return TargetPlace{InPlace, target};
  }
  // The file the link names is replaced beside itself, so that the link keeps naming it.
  VORELK_TRY(auto resolved, resolved_path(target));
  return TargetPlace{ReplaceWhole, std::move(resolved)};
}

std::expected<void, std::string> write_output_target(const std::string& target,
                                                     std::string_view text) {
  if (target == STANDARD_OUTPUT_TARGET) {
    return write_standard_output(text);
  }
  if (const int error = write_to_path(target, text); error != 0) {
    return std::unexpected(cannot_write_message(target, error));
  }
  return {};
}

std::expected<void, std::string> write_output_targets(std::span<const OutputFile> files) {
  // Each target's place, and for one replaced whole its complete file beside the destination.
  std::vector<TargetPlace> places;
  // Runs parallel to `files`: an entry stays empty for a target written in place. On an early
  // return, the temporaries staged so far are destroyed with this vector.
  std::vector<std::optional<TemporaryFile>> staged(files.size());
  places.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const OutputFile& file = files[i];
    if (file.target == STANDARD_OUTPUT_TARGET) {
      // Standard output needs no path lookup, but it still gets an entry so that `places[i]` keeps
      // matching `files[i]`.
      places.push_back({TargetPlace::Way::InPlace, file.target});
      continue;
    }
    auto place = target_place(file.target);
    if (!place) {
      return std::unexpected(cannot_write_message(file.target, place.error()));
    }
    if (place->way == TargetPlace::Way::ReplaceWhole) {
      auto temporary = TemporaryFile::beside(place->path);
      if (!temporary) {
        return std::unexpected(cannot_write_message(file.target, temporary.error()));
      }
      // Writing and closing both happen in this pass, so an error such as a full disk shows up
      // before any destination has been touched.
      if (const int error = write_all(temporary->descriptor(), file.text); error != 0) {
        return std::unexpected(cannot_write_message(file.target, error));
      }
      if (const auto closed = temporary->close(); !closed) {
        return std::unexpected(cannot_write_message(file.target, closed.error()));
      }
      staged[i].emplace(*std::move(temporary));
    }
    places.push_back(*std::move(place));
  }
  // In-place writes wait until all staging has succeeded, because they cannot be undone; they come
  // before the renames so that their failure leaves the replaced files as they were.
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (places[i].way != TargetPlace::Way::InPlace) {
      continue;
    }
    if (files[i].target == STANDARD_OUTPUT_TARGET) {
      if (auto written = write_standard_output(files[i].text); !written) {
        return written;
      }
    } else if (const int error = write_in_place(places[i].path, files[i].text, places[i].create);
               error != 0) {
      return std::unexpected(cannot_write_message(files[i].target, error));
    }
  }
  // Only renames are left to do here, as the staged files are already written and closed.
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (staged[i]) {
      if (const auto renamed = staged[i]->put_in_place(); !renamed) {
        return std::unexpected(cannot_write_message(files[i].target, renamed.error()));
      }
    }
  }
  return {};
}

std::string cannot_write_message(std::string_view target, int error) {
  const std::string named = target == STANDARD_OUTPUT_TARGET
                                ? std::string("standard output")
                                : shown_text(target, ERROR_FILE_NAME_LIMIT);
  return "cannot write " + named + ": " + std::strerror(error);
}

}  // namespace hostx
