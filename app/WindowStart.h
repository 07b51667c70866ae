#pragma once

#include <functional>

class TForm1;

namespace kordemon {

// The program as the desktop starts it: the application in the user's language (or a plain
// message where there is no display), the names the task bar shows, the icons, the window over
// Kvex.db in the working folder, and the draft kept where the session ends the program.
// `beforeShow` sees the window just before it is shown. Returns the event loop's exit code.
int runWindow(int& argc, char** argv, const std::function<void(TForm1&)>& beforeShow = {});

} // namespace kordemon
