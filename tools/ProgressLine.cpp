/*
 * Decides when a progress line may be drawn on stderr, and ends it with a newline if one was
 * drawn.
 */
#include "tools/ProgressLine.h"

#include "tools/CommandTexts.h"

#include <unistd.h>

namespace kordemon::kvexdb {

ProgressLine::ProgressLine()
    : m_terminal(::isatty(STDERR_FILENO) == 1) {}

ProgressLine::~ProgressLine() {
    if (m_shown)
        std::cerr << '\n';
}

bool ProgressLine::due(bool last) {
    using namespace std::chrono;
    if (!m_terminal)
        return false;
    const auto now = steady_clock::now();
    // The last step waives only the 200 ms gap, so "5 of 5" appears even right after "4 of 5".
    if (now - m_start < seconds(1) || (now - m_last < milliseconds(200) && !(last && m_shown)))
        return false;
    m_last = now;
    m_shown = true;
    return true;
}

void ProgressLine::showCount(std::string_view pattern, std::size_t done, std::size_t total) {
    show(
        [&] {
            return texts::fill(pattern, {std::to_string(done), std::to_string(total)});
        },
        done == total);
}

} // namespace kordemon::kvexdb
