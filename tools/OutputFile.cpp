/*
 * Writes a file through a temporary neighbour: the constructor settles the target and opens the
 * temporary, the caller fills the descriptor, and commit renames it into place. While m_fd is not
 * negative the object owns the temporary, and the destructor removes it.
 */
#include "OutputFile.h"

#include "Command.h"
#include "SheetTexts.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kordemon::kvexdb {

namespace {

// The mode a new file gets from the umask; umask can only be read by setting it.
mode_t newFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    // With a umask of 022 this gives 0644.
    return 0666 & ~mask;
}

} // namespace

OutputFile::OutputFile(const std::filesystem::path& target)
    : m_target(target) {
    std::error_code ignored;
    // Renaming over a symbolic link would replace the link, so its destination becomes the target;
    // if that cannot be resolved, the path comes back empty and is refused below.
    if (std::filesystem::is_symlink(m_target, ignored))
        m_target = std::filesystem::canonical(m_target, ignored);
    if (m_target.empty())
        fail(texts::cannotCreate, ENOENT);
    struct stat existing {};
    const bool exists = stat(m_target.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode))
        fail(texts::cannotCreate, S_ISDIR(existing.st_mode) ? EISDIR : EINVAL);
    // A rename needs write permission on the folder only, so a read-only target has to be refused
    // here.
    if (exists && access(m_target.c_str(), W_OK) != 0)
        fail(texts::cannotCreate, errno);

    const std::filesystem::path folder = m_target.parent_path();
    // Kept in the target's folder because rename cannot cross file systems.
    m_temporary =
        (folder.empty() ? std::string(".kvexdb-XXXXXX") : (folder / ".kvexdb-XXXXXX").string());
    m_fd = mkostemp(m_temporary.data(), O_CLOEXEC);
    if (m_fd < 0)
        fail(texts::cannotCreate, errno);
    // mkostemp creates the file as 0600, so the older file's permissions, or the usual ones, are
    // set explicitly.
    const mode_t mode = exists ? existing.st_mode & 0777 : newFileMode();
    if (fchmod(m_fd, mode) != 0)
        fail(texts::cannotCreate, errno);
}

OutputFile::~OutputFile() {
    if (m_fd >= 0) {
        close(m_fd);
        unlink(m_temporary.c_str());
    }
}

void OutputFile::commit() {
    // The data must reach the disk before the rename.
    if (fsync(m_fd) != 0)
        fail(texts::cannotWrite, errno);
    const int fd = m_fd;
    // From here the destructor does nothing, so the failure branch below unlinks the temporary
    // itself.
    m_fd = -1;
    if (close(fd) != 0 || std::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        const int error = errno;
        unlink(m_temporary.c_str());
        fail(texts::cannotWrite, error);
    }
    const std::filesystem::path folder = m_target.parent_path();
    const int folderFd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (folderFd >= 0) {
        fsync(folderFd);
        close(folderFd);
    }
}

void OutputFile::fail(std::string_view pattern, int error) const {
    throw Failure(texts::fill(pattern, {m_target.string(), std::strerror(error)}));
}

} // namespace kordemon::kvexdb
