// kvexdb backup: a checked snapshot of the collection in "backups" beside it, then rotation.

#include "sheets/Collection.h"
#include "store/Backup.h"
#include "store/Texts.h"
#include "tools/Command.h"
#include "tools/CommandLine.h"
#include "tools/CommandTexts.h"
#include "tools/Messages.h"
#include "tools/ProgressLine.h"
#include "tools/SafetyTexts.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <unistd.h>

namespace kordemon::kvexdb {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Goes by the moment in a snapshot's name, not by file times, and skips names that yield none.
// Only the day is compared: a snapshot from 08:00 still counts at 18:00.
std::optional<fs::path> snapshotOfToday(const fs::path& file, const fs::path& folder,
                                        const backup::Moment& today) {
    for (const std::string& name : backup::snapshotsIn(file, folder)) {
        const auto moment = backup::snapshotMoment(file, name);
        if (moment && moment->day == today.day)
            return folder / name;
    }
    return std::nullopt;
}

// Removes what backup::namesToRemove picks, given the name of the snapshot just written. A file
// that cannot be removed gets a warning and the loop goes on to the next.
void rotate(const fs::path& file, const fs::path& folder, const fs::path& written) {
    for (const std::string& name : backup::namesToRemove(file, backup::snapshotsIn(file, folder),
                                                         written.filename().string())) {
        // The overload with an error code does not throw. It returns false without an error when
        // the file is already gone, and that case stays silent.
        std::error_code error;
        if (!fs::remove(folder / name, error) && error)
            std::cerr << "kvexdb: "
                      << fillIn(texts::oldBackupNotRemoved,
                                {(folder / name).string(), error.message()})
                      << '\n';
    }
}

} // namespace

int runBackup(const CommandLine& line) {
    const bool daily = line.has("--daily");
    const fs::path file(line.operands[0]);
    // Stands before the try block, so its errors are not reworded as a failed backup and no folder
    // is created for a wrong file.
    requireCollectionFile(file.string());

    const fs::path folder = backup::backupFolder(file);
    // Taken once, so the --daily check and the new name agree on the day even if midnight passes
    // in between.
    const backup::Moment moment = backup::localNow();
    try {
        fs::create_directories(folder);
        // Without --daily a second snapshot on the same day is made under a free name.
        if (daily) {
            if (const auto existing = snapshotOfToday(file, folder, moment)) {
                std::cout << fillIn(texts::backupOfTodayExists, {existing->string()}) << '\n';
                return exitDone;
            }
        }
        const fs::path target = backup::freeSnapshotPath(file, folder, moment);
        Uncertainty uncertain;
        {
            // The block ends the progress line before any further message is printed.
            ProgressLine progress;
            uncertain = backup::takeSnapshot(file, target, [&](double done) {
                progress.show(
                    [done] {
                        // The fraction is cut, not rounded: 0.999 shows 99, and the note on
                        // checking appears only at 1.0.
                        return fillIn(texts::backupCopying,
                                      {std::to_string(static_cast<int>(done * 100))}) +
                               (done >= 1.0 ? std::string(", ") + texts::backupChecking
                                            : std::string());
                    },
                    done >= 1.0);
            });
        }
        // The snapshot is in place: what follows cannot make it undone.
        afterCommit(texts::snapshotWrittenOldKept, [&] { rotate(file, folder, target); });
        // Kept apart from the rotation, so trouble with old snapshots does not hide the name of
        // the new one.
        afterCommit(texts::snapshotWrittenNameLost, [&] {
            std::cout << fillIn(texts::backupWritten, {target.string()}) << '\n';
            warnIfUncertain(target.string(), uncertain);
        });
        return exitDone;
    } catch (const backup::NotACollection&) {
        std::cerr << "kvexdb: " << fillIn(texts::backupNotACollection, {file.string()}) << '\n';
        return exitFault;
    } catch (const backup::DamagedCopy& e) {
        std::cerr << "kvexdb: " << fillIn(texts::backupDamaged, {file.string(), e.what()}) << '\n';
        return exitFault;
    } catch (const std::exception& e) {
        // The two handlers above return exitFault for a fault in the collection or its copy;
        // whatever else goes wrong leaves as a Failure naming the file and the reason.
        throw Failure(fillIn(texts::backupFailed, {file.string(), reasonOf(e)}));
    }
}

} // namespace kordemon::kvexdb
