// kvexdb backup: a checked snapshot of the collection in "backups" beside it, then rotation.

#include "Backup.h"
#include "Collection.h"
#include "Command.h"
#include "CommandLine.h"
#include "CommandTexts.h"
#include "Messages.h"
#include "NewCollection.h"
#include "ProgressLine.h"
#include "SafetyTexts.h"
#include "Texts.h"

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

backup::Moment now() {
    const std::time_t moment = std::time(nullptr);
    std::tm local{};
    localtime_r(&moment, &local);
    return {
        year_month_day{year(local.tm_year + 1900), month(unsigned(local.tm_mon + 1)),
                       day(unsigned(local.tm_mday))},
        hh_mm_ss<seconds>(hours(local.tm_hour) + minutes(local.tm_min) + seconds(local.tm_sec))};
}

backup::Moment secondLater(const backup::Moment& moment) {
    const sys_seconds next = sys_days(moment.day) + moment.time.to_duration() + seconds(1);
    const sys_days day = floor<days>(next);
    return {year_month_day(day), hh_mm_ss<seconds>(next - day)};
}

// A snapshot never replaces a file: one taken within the same second as another, or a file put
// under its name, moves it to the next free second.
fs::path freeSnapshotPath(const fs::path& file, const fs::path& folder, backup::Moment moment) {
    fs::path target = folder / backup::snapshotName(file, moment);
    while (fs::exists(fs::symlink_status(target))) {
        moment = secondLater(moment);
        target = folder / backup::snapshotName(file, moment);
    }
    return target;
}

std::optional<fs::path> snapshotOfToday(const fs::path& file, const fs::path& folder,
                                        const backup::Moment& today) {
    for (const std::string& name : backup::snapshotsIn(file, folder)) {
        const auto moment = backup::snapshotMoment(file, name);
        if (moment && moment->day == today.day)
            return folder / name;
    }
    return std::nullopt;
}

void rotate(const fs::path& file, const fs::path& folder, const fs::path& written) {
    for (const std::string& name : backup::namesToRemove(file, backup::snapshotsIn(file, folder),
                                                         written.filename().string())) {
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
    requireCollectionFile(file.string());

    const fs::path folder = backup::backupFolder(file);
    const backup::Moment moment = now();
    try {
        fs::create_directories(folder);
        if (daily) {
            if (const auto existing = snapshotOfToday(file, folder, moment)) {
                std::cout << fillIn(texts::backupOfTodayExists, {existing->string()}) << '\n';
                return exitDone;
            }
        }
        const fs::path target = freeSnapshotPath(file, folder, moment);
        Uncertainty uncertain;
        {
            ProgressLine progress;
            uncertain = backup::takeSnapshot(file, target, [&](double done) {
                progress.show(
                    [done] {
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
        throw Failure(fillIn(texts::backupFailed, {file.string(), reasonOf(e)}));
    }
}

} // namespace kordemon::kvexdb
