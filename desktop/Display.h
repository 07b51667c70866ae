#pragma once

#include <string_view>

namespace kordemon {

// Whether the window system that Qt will pick has a display to connect to. Qt aborts when it
// finds none, so the program asks first. Platforms other than X11 and Wayland are taken on trust.
bool displayNamed(std::string_view platform, std::string_view display,
                  std::string_view waylandDisplay);

} // namespace kordemon
