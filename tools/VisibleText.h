#pragma once

#include <string>
#include <string_view>

namespace kordemon::kvexdb {

// A task's wording as list and trash print it: every control character shown as a symbol, so
// that an escape sequence in a task can never act on the teacher's terminal. C0 controls and DEL
// become their Unicode control pictures (ESC is "␛", BEL "␇"); a C1 control becomes "␛" and the
// character of its 7-bit form (CSI, U+009B, is "␛["). Line breaks and tabs are the caller's: the
// listings fold them into spaces before.
std::string withVisibleControls(std::string_view utf8);

} // namespace kordemon::kvexdb
