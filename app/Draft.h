#pragma once

#include <functional>

namespace kordemon {

class TTable;

// When the window closes with a record pending, its values, with what the views still hold,
// go to the trash as a draft unless they equal the stored task. The close never waits longer
// than the busy timeout for it and never fails for it: a draft that cannot be written is said
// on stderr only.
void keepPendingDraft(TTable& table, const std::function<void()>& handOverViews);

} // namespace kordemon
