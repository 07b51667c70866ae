/*
 * Reports whether a display is named: an empty platform counts as needing one, and either of the
 * two display names is enough.
 */
#include "desktop/Display.h"

namespace kordemon {

namespace {

bool needsDisplay(std::string_view platform) {
    return platform.empty() || platform.starts_with("xcb") || platform.starts_with("wayland");
}

} // namespace

bool displayNamed(std::string_view platform, std::string_view display,
                  std::string_view waylandDisplay) {
    return !needsDisplay(platform) || !display.empty() || !waylandDisplay.empty();
}

} // namespace kordemon
