#pragma once

#include "store/Error.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace kordemon {

// Writes the content into an open file descriptor; false when a write failed (errno says why).
// It may also throw: the temporary file, and a target made for it, are removed before the
// exception goes on.
using ContentWriter = std::function<bool(int fd)>;

// The caller's own objection to the opened target (for example "it is our own database"),
// or nothing when it may be written. It may also throw its own error instead.
using TargetCheck = std::function<std::optional<std::string>(const struct stat& target)>;

// How the caller words its two failures, each with the system's reason: the file cannot be
// opened for writing, and a write after that failed.
struct NamedFileErrors {
    std::function<Error(const std::string& reason)> cannotCreate;
    std::function<Error(const std::string& reason)> writeFailed;
};

// What is not certain about a file that is in place: its folder's entry may not have reached the
// disk (a failed sync), so a power cut could still take it. Nothing when all is certain.
using Uncertainty = std::optional<std::string>;

// Where the old content of a file that is replaced goes before the new content takes its name (the
// desktop's trash). moveAway moves the file at the full path elsewhere and says where it now lies,
// or gives nothing and leaves it untouched; putBack returns it under its name. Neither throws.
struct SetAside {
    std::function<std::optional<std::string>(const std::string& path)> moveAway;
    std::function<void(const std::string& movedTo, const std::string& path)> putBack;
};

// Writes a file the user named, as careful editors do. The name is opened for writing first,
// without truncating, so symlinks are followed and the user's right to write that very file is
// checked. A regular file with one link, owned by the user, in a folder the user may write (or a
// new file) is replaced through a temporary file beside it, so a failed write keeps the old
// content whole; anything else (a hard link, another user's file, a file in a folder the user
// cannot write) is written in place, so links, owner and group survive.
//
// A file replaced through a temporary is first set aside, once the new content is complete and
// synced: a failed write never reaches the old file, and a rename that fails after it puts the
// old file back. A file written in place is never set aside: moving it would break the very links
// and ownership that writing in place keeps.
//
// A name that does not exist yet is published (see PendingFile): nothing appears under it before
// the content is complete. A rename that fails for want of space or an I/O error leaves the old
// file as it was; only a name that no rename can replace (a file mounted over, a folder that
// forbids it) is written in place, with the complete content already made.
Uncertainty writeNamedFile(const std::string& path, const ContentWriter& writer,
                           const TargetCheck& check, const NamedFileErrors& errors,
                           const SetAside& setAside = {});

Uncertainty writeNamedFile(const std::string& path, std::string_view bytes,
                           const TargetCheck& check, const NamedFileErrors& errors,
                           const SetAside& setAside = {});

// A new file built under a hidden temporary name in its final folder, then published whole: it is
// synced, given its name without replacing anything (a file that appeared there meanwhile stays),
// and the folder is synced. Until then it is removed, with any journal the engine kept beside it,
// when this object goes, and by removePendingFiles when a signal ends the program. The temporary
// name starts with ".kordemon-" and the file is locked while it lives, so that a later run can
// tell a leftover of a killed program from one in use and remove it (see removeStaleTemporaries).
//
// A collection is never made beside a journal left under its name: the engine would play that
// journal into the new file at its first write and destroy it.
class PendingFile {
public:
    enum class Kind { File, Collection };

    // Refuses (errors.cannotCreate) a name that exists, a journal beside it, or a folder where no
    // file can be made. The file gets the given mode, or the one any new file would.
    PendingFile(const std::string& target, Kind kind, const NamedFileErrors& errors,
                std::optional<mode_t> mode = std::nullopt);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const std::string& path() const;
    int descriptor() const;
    struct stat status() const;

    // Raises errors.cannotCreate when the name or a journal appeared meanwhile, errors.writeFailed
    // when the file cannot be synced or named.
    Uncertainty publish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Removes the temporaries of ours in the folder that no running program holds, with their
// journals: ".kordemon-" files, and older versions' hidden import and snapshot copies once they
// have been left alone for an hour.
void removeStaleTemporaries(const std::string& folder);

// Removes the temporary files this process is building. Safe inside a signal handler.
void removePendingFiles() noexcept;

// Has a temporary file made elsewhere (and the private folder it alone fills, if given) removed by
// removePendingFiles while this object lives.
class RemovedOnSignal {
public:
    explicit RemovedOnSignal(const std::string& file, const std::string& folder = {});
    ~RemovedOnSignal();
    RemovedOnSignal(const RemovedOnSignal&) = delete;
    RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;

private:
    int m_slot;
};

// Has SIGINT, SIGTERM, SIGHUP and SIGQUIT, and the signals of a crash, remove the pending files
// before they end the program as they would have.
void removePendingFilesOnSignals();

// Writes all bytes, retrying short writes; false when a write failed.
bool writeAllBytes(int fd, std::string_view bytes);

// The system's text for an errno value, without trailing blanks and full stops.
std::string systemText(int error);

} // namespace kordemon
