#include "store/LeftoverJournal.h"

#include "store/Texts.h"

#include <array>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace kordemon {

namespace {

// The lock bytes of the engine's unix files: the byte a writer holds on the database while its
// journal is live, and the byte every connection to a write-ahead log holds on the shared memory
// while it is open.
constexpr off_t reservedByte = 0x40000001;
constexpr off_t sharedMemoryInUseByte = 128;

// The first bytes of a write-ahead log, big-endian, the last bit telling its checksum order.
constexpr std::uint32_t walMagic = 0x377f0682;

bool lockedByAnotherProgram(const std::string& path, off_t byte) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = byte;
    probe.l_len = 1;
    const bool locked = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return locked;
}

std::array<unsigned char, 4> openingOf(const std::string& path) {
    std::array<unsigned char, 4> opening{};
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        if (::read(fd, opening.data(), opening.size()) != ssize_t(opening.size()))
            opening = {};
        ::close(fd);
    }
    return opening;
}

bool isRegularFile(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The engine plays a journal back unless its first byte is zero (a journal ended by zeroing its
// header) or a writer holds the database's reserved lock.
bool isHotJournal(const std::string& database) {
    const std::string journal = database + "-journal";
    return isRegularFile(journal) && openingOf(journal)[0] != 0 &&
           !lockedByAnotherProgram(database, reservedByte);
}

// The engine reads a log that opens with the log's magic number, unless a program has it open.
bool isLeftoverLog(const std::string& database) {
    const std::string log = database + "-wal";
    if (!isRegularFile(log))
        return false;
    const auto opening = openingOf(log);
    const std::uint32_t magic = std::uint32_t(opening[0]) << 24 | std::uint32_t(opening[1]) << 16 |
                                std::uint32_t(opening[2]) << 8 | opening[3];
    return (magic | 1) == (walMagic | 1) &&
           !lockedByAnotherProgram(database + "-shm", sharedMemoryInUseByte);
}

} // namespace

std::vector<std::string> leftoverJournals(const std::string& file) {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(file, error);
    if (error)
        return {};
    // The engine deletes the journals of an empty database rather than reading them.
    if (const auto size = std::filesystem::file_size(resolved, error); error || size == 0)
        return {};
    const std::string database = resolved.string();
    std::vector<std::string> found;
    if (isHotJournal(database))
        found.push_back(resolved.filename().string() + "-journal");
    if (isLeftoverLog(database))
        found.push_back(resolved.filename().string() + "-wal");
    return found;
}

std::optional<std::string> leftoverJournalCause(const std::string& file) {
    const std::vector<std::string> journals = leftoverJournals(file);
    if (journals.empty())
        return std::nullopt;
    return fillIn(texts::leftoverJournalCause, {journals.front()});
}

} // namespace kordemon
