#pragma once

#include <chrono>
#include <iostream>
#include <string>
#include <string_view>

namespace kordemon::kvexdb {

// On a terminal, work that takes longer than a second shows how far it got on one line of
// stderr, redrawn at most five times a second; piped, it stays quiet.
class ProgressLine {
public:
    ProgressLine();
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // The text is built only when it is shown; the last step is always shown once the line is.
    template <typename Text> void show(const Text& text, bool last = false) {
        if (due(last))
            std::cerr << '\r' << text() << std::flush;
    }

    // "done of total" in the pattern's %1 and %2; the last step when they are equal.
    void showCount(std::string_view pattern, std::size_t done, std::size_t total);

private:
    bool due(bool last);

    bool m_terminal;
    bool m_shown = false;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point m_last;
};

} // namespace kordemon::kvexdb
