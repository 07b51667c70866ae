/*
 * Moves tasks into the trash and back, opening the collection anew for each call. The entry
 * numbers moveToTrash() returns are what restoreFromTrash() takes, so keeping them is enough to
 * undo a delete.
 */
#include "picker/TaskActions.h"

#include "picker/PickerTexts.h"
#include "store/Database.h"
#include "store/Error.h"
#include "store/Trash.h"

namespace kordemon::picker {

std::vector<std::int64_t> moveToTrash(const std::string& collection, const std::vector<int>& ids) {
    Database database(collection, Database::Access::ReadWrite);
    WriteTransaction transaction(database);
    std::vector<std::int64_t> entries;
    std::vector<std::int64_t> changed;
    for (const int id : ids) {
        std::int64_t entry = 0;
        database.check(trash::moveToTrash(database.handle(), id, &entry));
        // The result can be shorter than ids: for tasks 4, 9, 12 with 9 gone it holds two entries,
        // so positions must not be matched up.
        if (entry == 0) // gone by another program's hand already
            continue;
        entries.push_back(entry);
        changed.push_back(id);
    }
    transaction.commit(changed);
    return entries;
}

std::vector<int> restoreFromTrash(const std::string& collection,
                                  const std::vector<std::int64_t>& entries) {
    Database database(collection, Database::Access::ReadWrite);
    const trash::RestoreResult result = trash::restore(database, entries);
    // The message names only the first missing entry.
    if (!result.missing.empty())
        throw Error(texts::entryGone.arg(result.missing.front()).toStdString());
    std::vector<int> ids;
    for (const trash::Restored& restored : result.restored)
        ids.push_back(int(restored.id));
    return ids;
}

} // namespace kordemon::picker
