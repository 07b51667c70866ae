#include "store/Table.h"

#include "store/TableShape.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

// The file behind the table: where it really is, which files are its own, the connection to it,
// and the checks that it holds a task table the component can work with.
namespace kordemon {

namespace {

bool sameFile(const struct stat& a, const std::string& path) {
    struct stat b {};
    return ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The path with every symbolic link followed, also a dangling last one, so that a file that does
// not exist yet is named where the system would create it.
std::string resolvedPath(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path resolved = fs::absolute(path, error);
    for (int hop = 0; hop < 40 && fs::is_symlink(resolved, error); ++hop) {
        const fs::path target = fs::read_symlink(resolved, error);
        if (error)
            break;
        resolved = target.is_absolute() ? target : resolved.parent_path() / target;
    }
    const fs::path canonical = fs::weakly_canonical(resolved, error);
    return (error ? resolved.lexically_normal() : canonical).string();
}

// A file in WAL mode keeps its shared memory beside it; in a folder that cannot be written the
// engine can read it only as an unchanging file, which it is when no log is left over.
bool isWalFileWithoutLog(const std::string& path) {
    std::string header(20, '\0');
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool read = ::read(fd, header.data(), header.size()) == ssize_t(header.size());
    ::close(fd);
    struct stat log {};
    return read && header[18] == 2 && header[19] == 2 && ::stat((path + "-wal").c_str(), &log) != 0;
}

} // namespace

std::vector<std::string> TTable::ownFileNames() const {
    return {m_resolvedPath, m_resolvedPath + "-journal", m_resolvedPath + "-wal",
            m_resolvedPath + "-shm"};
}

bool TTable::ownsFile(const struct stat& info) const {
    if (!Active())
        return false;
    if (info.st_dev == m_fileDevice && info.st_ino == m_fileInode)
        return true;
    const auto names = ownFileNames();
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& name) { return sameFile(info, name); });
}

bool TTable::ownsFile(const std::string& path) const {
    if (!Active())
        return false;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && ownsFile(info))
        return true;
    const auto names = ownFileNames();
    return std::find(names.begin(), names.end(), resolvedPath(path)) != names.end();
}

void TTable::openDatabase() {
    namespace fs = std::filesystem;
    m_filePath = fs::absolute(fs::path(m_tableName)).lexically_normal().string();
    m_resolvedPath = resolvedPath(m_filePath);
    struct stat info {};
    if (::stat(m_resolvedPath.c_str(), &info) == 0) {
        m_fileDevice = info.st_dev;
        m_fileInode = info.st_ino;
    }
    // Linked names are resolved first, so the folder that must take the journal is the real one.
    const std::string folder = fs::path(m_resolvedPath).parent_path().string();
    const bool folderWritable = ::access(folder.c_str(), W_OK) == 0;
    const bool immutable = !folderWritable && isWalFileWithoutLog(m_resolvedPath);
    m_database.emplace(m_filePath, m_resolvedPath,
                       immutable ? Database::Access::Unchanging : Database::Access::ReadWrite,
                       m_busyTimeout, [this](int rc) { return explained(rc); });
    m_database->limitStatementTime(m_statementTimeLimit);
    m_canModify = !m_database->readOnly() && folderWritable;
}

void TTable::checkTable() {
    task::checkTaskTable(*m_database, m_name);
}

} // namespace kordemon
