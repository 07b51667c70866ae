#include "store/NamedFile.h"

#include "store/TemporaryFile.h"
#include "store/Texts.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kordemon {

std::string systemText(int error) {
    std::string text = std::strerror(error);
    while (!text.empty() && (text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text;
}

namespace {

using temporary::Descriptor;

bool sameInode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

struct OpenedTarget {
    Descriptor fd;
    struct stat info {};
    bool created = false;
};

// Opens without truncating; O_NONBLOCK keeps a FIFO swapped in after the first look from
// blocking the window.
int openExisting(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

int createNew(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
}

// A dangling symlink makes its target, as the user asked for that name.
int createThroughLink(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
}

std::string notWritableReason(const struct stat& info) {
    return S_ISDIR(info.st_mode) ? systemText(EISDIR) : texts::notRegularFile;
}

void openTarget(const std::string& path, const TargetCheck& check, const NamedFileErrors& errors,
                OpenedTarget& target) {
    struct stat before {};
    if (::stat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode))
        throw errors.cannotCreate(notWritableReason(before));
    int fd = openExisting(path);
    if (fd < 0 && errno == ENOENT) {
        fd = createNew(path);
        target.created = fd >= 0;
        if (fd < 0 && errno == EEXIST)
            fd = createThroughLink(path);
    }
    if (fd < 0)
        throw errors.cannotCreate(systemText(errno));
    target.fd.reset(fd);
    if (::fstat(fd, &target.info) != 0)
        throw errors.cannotCreate(systemText(errno));
    const auto removeCreated = [&] {
        if (target.created)
            ::unlink(path.c_str());
    };
    std::optional<std::string> objection;
    try {
        if (!S_ISREG(target.info.st_mode))
            objection = notWritableReason(target.info);
        else if (check)
            objection = check(target.info);
    } catch (...) {
        removeCreated();
        throw;
    }
    if (objection) {
        removeCreated();
        throw errors.cannotCreate(*objection);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
}

// The folder and the name of the file the opened descriptor is, when the name still leads there.
struct Location {
    Descriptor folder;
    std::string name;
    std::string path;
};

bool locate(const std::string& path, const struct stat& target, Location& location) {
    std::array<char, PATH_MAX> resolved{};
    if (!::realpath(path.c_str(), resolved.data()))
        return false;
    location.path = resolved.data();
    const std::size_t slash = location.path.rfind('/');
    const std::string folder = slash == 0 ? "/" : location.path.substr(0, slash);
    location.name = location.path.substr(slash + 1);
    location.folder.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat there {};
    return location.folder.valid() &&
           ::fstatat(location.folder.get(), location.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) ==
               0 &&
           sameInode(there, target);
}

// The system's error number of the step that failed, or 0 when the content is written and synced.
int writeAndSync(int fd, const ContentWriter& writer) {
    errno = 0;
    if (!writer(fd) || ::fsync(fd) != 0)
        return errno != 0 ? errno : EIO;
    return 0;
}

void writeInPlace(OpenedTarget& target, const ContentWriter& writer,
                  const NamedFileErrors& errors) {
    const int fd = target.fd.get();
    int error = ::ftruncate(fd, 0) == 0 ? writeAndSync(fd, writer) : errno;
    if (!target.fd.close() && error == 0)
        error = errno;
    if (error != 0)
        throw errors.writeFailed(systemText(error));
}

bool copyAll(int from, int to) {
    std::array<char, 1 << 16> buffer{};
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got == 0;
        if (!writeAllBytes(to, {buffer.data(), static_cast<std::size_t>(got)}))
            return false;
    }
}

// The outcome of replacing through a temporary file: not tried at all, or done.
struct Replacement {
    bool done = false;
    Uncertainty uncertainty;
};

// The temporary file takes the target's permissions (never set-id bits) and group, so the
// replacement looks like the file it replaces.
bool matchTarget(int fd, const struct stat& target) {
    if (::fchmod(fd, target.st_mode & 0777) != 0)
        return false;
    return target.st_gid == ::getegid() || ::fchown(fd, static_cast<uid_t>(-1), target.st_gid) == 0;
}

// A rename that fails so is one that no rename of this name can do (a file mounted over, a folder
// that forbids it); want of space or an I/O error is a failure to report, not a reason to write
// over the old file.
bool renameImpossibleByNature(int error) {
    return error == EBUSY || error == EXDEV || error == EPERM || error == EACCES;
}

Uncertainty syncFolder(int folder) {
    if (::fsync(folder) != 0)
        return fillIn(texts::folderNotSynced, {systemText(errno)});
    return std::nullopt;
}

// The complete content already made goes into the opened target, so the writer runs once.
void copyInPlace(OpenedTarget& target, const temporary::File& temporary, int folder,
                 const NamedFileErrors& errors) {
    const Descriptor content(::openat(folder, temporary.name().c_str(), O_RDONLY | O_CLOEXEC));
    if (!content.valid())
        throw errors.writeFailed(systemText(errno));
    writeInPlace(
        target, [&content](int fd) { return copyAll(content.get(), fd); }, errors);
}

Replacement replaceThroughTemporary(const std::string& path, OpenedTarget& target,
                                    const ContentWriter& writer, const NamedFileErrors& errors,
                                    const SetAside& setAside) {
    if (target.info.st_nlink != 1 || target.info.st_uid != ::geteuid())
        return {};
    Location location;
    if (!locate(path, target.info, location))
        return {};
    const int folder = location.folder.get();
    temporary::removeStale(folder);
    temporary::File temporary(folder, location.path.substr(0, location.path.rfind('/')), 0600);
    if (!temporary.valid() || !matchTarget(temporary.descriptor(), target.info))
        return {};
    const auto removeCreatedTarget = [&] {
        if (target.created)
            ::unlinkat(folder, location.name.c_str(), 0);
    };
    int error = 0;
    try {
        error = writeAndSync(temporary.descriptor(), writer);
    } catch (...) {
        removeCreatedTarget();
        throw;
    }
    if (!temporary.closeForWriting() && error == 0)
        error = errno;
    if (error != 0) {
        removeCreatedTarget();
        throw errors.writeFailed(systemText(error));
    }
    std::optional<std::string> setAsidePlace;
    if (!target.created && setAside.moveAway)
        setAsidePlace = setAside.moveAway(location.path);
    if (::renameat(folder, temporary.name().c_str(), folder, location.name.c_str()) == 0) {
        temporary.renamedAway();
        return {true, syncFolder(folder)};
    }
    const int renameError = errno;
    if (setAsidePlace) {
        setAside.putBack(*setAsidePlace, location.path);
        throw errors.writeFailed(systemText(renameError));
    }
    if (!renameImpossibleByNature(renameError)) {
        removeCreatedTarget();
        throw errors.writeFailed(systemText(renameError));
    }
    copyInPlace(target, temporary, folder, errors);
    return {true, std::nullopt};
}

// The content made whole in an unnamed file of the temporary folder before a write in place
// touches the target, so that a writer that fails leaves the old content as it was; nothing
// where the system has no unnamed files, and the writer then writes into the target itself.
std::optional<Descriptor> contentMadeAside(const ContentWriter& writer,
                                           const NamedFileErrors& errors) {
    const char* folder = std::getenv("TMPDIR");
    Descriptor content(
        ::open(folder && *folder ? folder : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!content.valid())
        return std::nullopt;
    errno = 0;
    if (!writer(content.get()))
        throw errors.writeFailed(systemText(errno != 0 ? errno : EIO));
    if (::lseek(content.get(), 0, SEEK_SET) != 0)
        throw errors.writeFailed(systemText(errno));
    return std::optional<Descriptor>(std::in_place, content.release());
}

void writeCompleteContentInPlace(OpenedTarget& target, const ContentWriter& writer,
                                 const NamedFileErrors& errors) {
    const std::optional<Descriptor> content = contentMadeAside(writer, errors);
    if (!content) {
        writeInPlace(target, writer, errors);
        return;
    }
    const int from = content->get();
    writeInPlace(
        target, [from](int fd) { return copyAll(from, fd); }, errors);
}

// A name that does not exist yet is published, so it never holds a partial file. The caller's
// check sees the file that will take the name.
Uncertainty publishNamedFile(const std::string& path, const ContentWriter& writer,
                             const TargetCheck& check, const NamedFileErrors& errors) {
    PendingFile pending(path, PendingFile::Kind::File, errors);
    if (check)
        if (const auto objection = check(pending.status()))
            throw errors.cannotCreate(*objection);
    errno = 0;
    if (!writer(pending.descriptor()))
        throw errors.writeFailed(systemText(errno != 0 ? errno : EIO));
    return pending.publish();
}

bool isNewName(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

} // namespace

bool writeAllBytes(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

Uncertainty writeNamedFile(const std::string& path, const ContentWriter& writer,
                           const TargetCheck& check, const NamedFileErrors& errors,
                           const SetAside& setAside) {
    if (isNewName(path))
        return publishNamedFile(path, writer, check, errors);
    OpenedTarget target;
    openTarget(path, check, errors, target);
    Replacement replacement = replaceThroughTemporary(path, target, writer, errors, setAside);
    if (!replacement.done)
        writeCompleteContentInPlace(target, writer, errors);
    return replacement.uncertainty;
}

Uncertainty writeNamedFile(const std::string& path, std::string_view bytes,
                           const TargetCheck& check, const NamedFileErrors& errors,
                           const SetAside& setAside) {
    return writeNamedFile(
        path, [bytes](int fd) { return writeAllBytes(fd, bytes); }, check, errors, setAside);
}

} // namespace kordemon
