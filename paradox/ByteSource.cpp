/*
 * Reads byte ranges of a table from an open file or from memory. The file variant checks once, at
 * opening, that it has a regular file and notes its size; later reads go by absolute offset and
 * report failures as FormatError with the path.
 */
#include "paradox/ByteSource.h"

#include "paradox/FormatError.h"
#include "store/FileKind.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kordemon::paradox {

FileSource::FileSource(const std::filesystem::path& path)
    : m_path(path.string()) {
    // O_NONBLOCK: a FIFO under the table's name must be refused, not waited on.
    m_fd = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (m_fd < 0)
        throw FormatError(m_path + ": " + std::strerror(errno));
    struct stat status {};
    if (::fstat(m_fd, &status) != 0) {
        // Saved before close, which may overwrite errno. The descriptor is closed by hand because
        // a constructor that throws never reaches the destructor.
        const std::string reason = std::strerror(errno);
        ::close(m_fd);
        throw FormatError(m_path + ": " + reason);
    }
    // Judged on the open descriptor rather than the path, so the file checked is the file read.
    if (const auto problem = notRegularFileProblem(m_path, status.st_mode)) {
        ::close(m_fd);
        throw FormatError(*problem);
    }
    m_size = static_cast<std::uint64_t>(status.st_size);
}

FileSource::~FileSource() {
    ::close(m_fd);
}

// pread may return fewer bytes than asked, so the loop goes on from where it stopped. It leaves
// the descriptor's own position alone, so reads do not depend on their order.
void FileSource::read(std::uint64_t offset, std::span<char> out) const {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t got =
            ::pread(m_fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw FormatError(m_path + ": " + std::strerror(errno));
        if (got == 0) // the file shrank while we read it
            throw FormatError(m_path + ": " + texts::truncated);
        done += static_cast<std::size_t>(got);
    }
}

// Checks nothing: a range beyond the bytes would read foreign memory, so callers must compare it
// with size() first.
void MemorySource::read(std::uint64_t offset, std::span<char> out) const {
    std::memcpy(out.data(), m_bytes.data() + offset, out.size());
}

} // namespace kordemon::paradox
