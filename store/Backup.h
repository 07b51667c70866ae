#pragma once

#include "store/Error.h"
#include "store/NamedFile.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Snapshots of a task table file in the folder "backups" beside it, named after the file and
// the local time they were taken ("Kvex-2026-12-16-073000.db"), so that a copy put back under
// the file's own name is the whole collection again.
namespace kordemon::backup {

inline constexpr int keptDays = 7;
inline constexpr int keptWeeks = 8;

// A local date and time, as a snapshot's name carries it.
struct Moment {
    std::chrono::year_month_day day;
    std::chrono::hh_mm_ss<std::chrono::seconds> time{std::chrono::seconds(0)};
};

std::filesystem::path backupFolder(const std::filesystem::path& file);

// The local date and time now.
Moment localNow();

// Where a snapshot of the file taken at the moment goes: a snapshot never replaces a file, so one
// taken within the same second as another, or a file put under its name, moves it to the next
// free second.
std::filesystem::path freeSnapshotPath(const std::filesystem::path& file,
                                       const std::filesystem::path& folder, Moment moment);
std::string snapshotName(const std::filesystem::path& file, const Moment& moment);
// The moment in a snapshot name of this file; nothing for any other name.
std::optional<Moment> snapshotMoment(const std::filesystem::path& file, std::string_view name);

// The names in the folder of this file's snapshots: named as one and, by their content, a copy
// of a task collection (an SQLite file that holds the table Kvex). Reading them leaves no file
// beside them.
std::vector<std::string> snapshotsIn(const std::filesystem::path& file,
                                     const std::filesystem::path& folder);

// Which snapshots rotation removes: of the newest snapshot of each day, those of the keptDays
// latest days stay, and of the newest of each week (Monday to Sunday), those of the keptWeeks
// latest weeks. Names that are not snapshots of this file are never among them, nor the one just
// written, which counts as the newest whatever the clock put in its name.
std::vector<std::string> namesToRemove(const std::filesystem::path& file,
                                       const std::vector<std::string>& names,
                                       std::string_view justWritten);

// The fraction of pages copied so far, for progress reports.
using Progress = std::function<void(double done)>;

class DamagedCopy : public Error {
public:
    using Error::Error;
};

class NotACollection : public Error {
public:
    using Error::Error;
};

// How many bytes of a file with a rollback journal are copied under one read lock: a writer
// waits for at most that much copying.
inline constexpr long long defaultBytesPerLock = 64LL << 20;

// Copies the file into the target as a consistent snapshot even while other programs write (its
// bytes a piece at a time, each under a read lock, again from the start when a writer committed
// in between; or for a file in WAL mode SQLite's online backup), checks the copy with PRAGMA
// integrity_check and only then publishes it (see PendingFile), never over another file; gives
// what is not certain once it is in place. Raises Error when the copy cannot be made;
// DamagedCopy when it was made but failed its check; NotACollection when the file holds no task
// table (an empty file included).
Uncertainty takeSnapshot(const std::filesystem::path& file, const std::filesystem::path& target,
                         const Progress& progress = {},
                         long long bytesPerLock = defaultBytesPerLock);

// Brings the file back to the snapshot: the present state is first kept as a snapshot of its own
// (whose path is returned), then the snapshot's pages go into the file through the engine's
// online backup, in one write transaction, so that a program that has the file open sees either
// the old tasks or the snapshot's, never half of each. Each step reports its own progress; the
// first may be stopped by an exception from its report (the partial snapshot is removed), the
// second must not be. Raises NotACollection for a snapshot without a task table, Error when either
// step fails (the file is then as it was).
std::filesystem::path restoreSnapshot(const std::filesystem::path& file,
                                      const std::filesystem::path& snapshot,
                                      const Progress& keepingPresent = {},
                                      const Progress& copying = {});

} // namespace kordemon::backup
