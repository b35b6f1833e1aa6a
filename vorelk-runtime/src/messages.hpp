/*
 * Holds each error text once, as an inline constant shared by the sources that include it.
 */
#pragma once

// The fixed texts of the runtime's errors.

#include <string_view>

namespace vorelk_runtime::detail {

inline constexpr std::string_view BINDING_SIZE_OVERFLOW = "binding size overflow";
inline constexpr std::string_view HOST_SLICE_OFFSET_OVERFLOW = "host slice offset overflow";
inline constexpr std::string_view HOST_FILE_OFFSET_OVERFLOW = "host file offset overflow";
inline constexpr std::string_view COMMAND_PAGE_OFFSET_OVERFLOW = "command page offset overflow";
// The plain layout picks from this pair by direction, for when adding a binding's size to the file
// cursor overflows.
inline constexpr std::string_view HOST_INPUT_SIZE_OVERFLOW = "host input size overflow";
inline constexpr std::string_view HOST_OUTPUT_SIZE_OVERFLOW = "host output size overflow";
inline constexpr std::string_view HOST_PHASE_COUNT_OVERFLOW = "host phase count overflow";
// Also the fallback for a direction that no case handles.
inline constexpr std::string_view ROLE_DIRECTION_MISMATCH =
    "host program role does not match transfer direction";

}  // namespace vorelk_runtime::detail
