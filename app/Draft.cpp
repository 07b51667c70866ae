/*
 * Saves a record still being edited as a draft when the program ends. keep() does the work and
 * lets errors out, while keepOrSay() turns them into a line on stderr.
 */
#include "app/Draft.h"

#include "app/UiTexts.h"
#include "store/Database.h"
#include "store/Table.h"

#include <cstdio>
#include <exception>

namespace kordemon {

DraftKeeper::DraftKeeper(TTable& table, std::function<void()> handOverViews)
    : m_table(table)
    , m_handOverViews(std::move(handOverViews)) {}

void DraftKeeper::keep() {
    if (!m_table.Editing())
        return;
    // Must precede pendingDraft(), which reads the table and would otherwise miss what the views
    // still hold.
    m_handOverViews();
    const std::optional<trash::Task> draft = trash::pendingDraft(m_table);
    if (!draft || draft == m_lastKept)
        return;
    Database database(m_table.FilePath(), Database::Access::ReadWrite, m_table.busyTimeout());
    if (trash::keepDraft(database, *draft))
        m_lastKept = draft;
}

void DraftKeeper::keepOrSay() noexcept {
    try {
        keep();
    } catch (const std::exception& e) {
        const QString line = ui::draftNotKeptAtEnd.arg(QString::fromUtf8(e.what()));
        std::fprintf(stderr, "%s\n", qPrintable(line));
    }
}

} // namespace kordemon
