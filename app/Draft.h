#pragma once

#include "store/Trash.h"

#include <functional>
#include <optional>

namespace kordemon {

class TTable;

// When the window or the program ends with a record pending, its values, with what the views
// still hold, go to the trash as a draft unless they equal the stored task. Several hooks may see
// one ending (the session manager's save request, then a signal or a close), so a draft equal to
// the one this keeper wrote last is not written again. Writing never waits longer than the
// table's busy timeout.
class DraftKeeper {
public:
    DraftKeeper(TTable& table, std::function<void()> handOverViews);

    // Raises Error when the draft cannot be written.
    void keep();
    // For endings where nobody can be asked: a draft that cannot be written is said on stderr.
    void keepOrSay() noexcept;

private:
    TTable& m_table;
    std::function<void()> m_handOverViews;
    std::optional<trash::Task> m_lastKept;
};

} // namespace kordemon
