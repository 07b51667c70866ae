#include "store/NamedFile.h"

#include "store/TemporaryFile.h"
#include "store/Texts.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

namespace kordemon {

namespace {

constexpr const char* collectionJournals[] = {"-journal", "-wal"};

bool nameTaken(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// File systems without hard links (FAT) say so with one of these.
bool noHardLinks(int error) {
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK;
}

// Where neither a link nor a rename that refuses an existing name is possible: the name is claimed
// with an exclusive create first, so that it still never replaces another file.
int claimAndRename(int folder, const std::string& from, const std::string& to) {
    const temporary::Descriptor claim(
        ::openat(folder, to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!claim.valid())
        return errno;
    if (::renameat(folder, from.c_str(), folder, to.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(folder, to.c_str(), 0);
        return error;
    }
    return 0;
}

} // namespace

struct PendingFile::State {
    std::string target;
    Kind kind;
    NamedFileErrors errors;
    std::string folderPath;
    std::string name;
    temporary::Descriptor folder;
    std::unique_ptr<temporary::File> file;

    void refuseTakenName() const {
        if (nameTaken(target))
            throw errors.cannotCreate(texts::fileExists);
        if (kind != Kind::Collection)
            return;
        for (const char* suffix : collectionJournals)
            if (nameTaken(target + suffix))
                throw errors.cannotCreate(fillIn(texts::journalBeside, {name + suffix}));
    }

    // 0, or the error number of the way that failed last.
    int giveName() {
        const std::string& from = file->name();
        if (::linkat(folder.get(), from.c_str(), folder.get(), name.c_str(), 0) == 0)
            return 0;
        if (!noHardLinks(errno))
            return errno;
        int error = ::renameat2(folder.get(), from.c_str(), folder.get(), name.c_str(),
                                RENAME_NOREPLACE) == 0
                        ? 0
                        : errno;
        if (error == EINVAL || error == ENOSYS)
            error = claimAndRename(folder.get(), from, name);
        if (error != 0)
            return error;
        file->renamedAway();
        return 0;
    }
};

PendingFile::PendingFile(const std::string& target, Kind kind, const NamedFileErrors& errors,
                         std::optional<mode_t> mode)
    : m_state(std::make_unique<State>()) {
    State& state = *m_state;
    state.target = target;
    state.kind = kind;
    state.errors = errors;
    const std::filesystem::path path(target);
    state.folderPath = path.parent_path().string();
    state.name = path.filename().string();
    if (state.name.empty())
        throw errors.cannotCreate(systemText(EISDIR));
    state.folder.reset(temporary::openFolder(state.folderPath));
    if (!state.folder.valid())
        throw errors.cannotCreate(systemText(errno));
    // Before any refusal: what a program killed right after publishing left beside the name goes
    // even when the name is now taken.
    temporary::removeStale(state.folder.get());
    state.refuseTakenName();
    state.file = std::make_unique<temporary::File>(state.folder.get(), state.folderPath,
                                                   mode.value_or(0666));
    if (!state.file->valid())
        throw errors.cannotCreate(systemText(errno));
    if (mode && ::fchmod(state.file->descriptor(), *mode) != 0)
        throw errors.cannotCreate(systemText(errno));
}

PendingFile::~PendingFile() = default;

const std::string& PendingFile::path() const {
    return m_state->file->path();
}

int PendingFile::descriptor() const {
    return m_state->file->descriptor();
}

struct stat PendingFile::status() const {
    struct stat info {};
    ::fstat(descriptor(), &info);
    return info;
}

Uncertainty PendingFile::publish() {
    State& state = *m_state;
    if (::fsync(state.file->descriptor()) != 0 || !state.file->closeForWriting())
        throw state.errors.writeFailed(systemText(errno));
    state.refuseTakenName();
    if (const int error = state.giveName(); error != 0) {
        if (error == EEXIST)
            throw state.errors.cannotCreate(texts::fileExists);
        throw state.errors.writeFailed(systemText(error));
    }
    // The temporary name goes now that the file has its own, lest a signal remove it.
    state.file.reset();
    if (::fsync(state.folder.get()) != 0)
        return fillIn(texts::folderNotSynced, {systemText(errno)});
    return std::nullopt;
}

} // namespace kordemon
