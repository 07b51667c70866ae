#include "Draft.h"

#include "Database.h"
#include "Table.h"
#include "Trash.h"

#include <cstdio>
#include <exception>

namespace kordemon {

namespace {

constexpr const char* draftNotKept = "Кордемон: черновик не сохранён: %s\n";

} // namespace

void keepPendingDraft(TTable& table, const std::function<void()>& handOverViews) {
    if (!table.Editing())
        return;
    try {
        handOverViews();
        if (const auto draft = trash::pendingDraft(table)) {
            Database database(table.FilePath(), Database::Access::ReadWrite);
            trash::keepDraft(database, *draft);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, draftNotKept, e.what());
    }
}

} // namespace kordemon
