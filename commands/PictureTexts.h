/*
 * Holds fixed messages as inline constants, so including files share one definition of each.
 */
#pragma once

namespace kordemon::texts {

inline constexpr const char* tryAgain = "попробуйте еще раз";
inline constexpr const char* unsupportedClipboardFormat = "Unsupported clipboard format";
inline constexpr const char* cannotOpenClipboard = "Cannot open clipboard";

} // namespace kordemon::texts
