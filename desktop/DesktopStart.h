#pragma once

#include <QApplication>

#include <memory>

namespace kordemon {

// The application of a window of ours, in the desktop's language (Qt's own dialogs translated for
// the user's locale). Qt aborts when it finds no display or no plugin for the platform asked for:
// then the program ends here instead, with a plain message on stderr that says which.
std::unique_ptr<QApplication> startOnDesktop(int& argc, char** argv);

} // namespace kordemon
