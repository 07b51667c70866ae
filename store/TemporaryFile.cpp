#include "store/TemporaryFile.h"

#include "store/Folder.h"
#include "store/NamedFile.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <vector>

namespace kordemon {

namespace temporary {

namespace {

constexpr std::string_view ourPrefix = ".kordemon-";
constexpr std::string_view journalSuffixes[] = {"-journal", "-wal", "-shm"};

// Older versions named their hidden copies so, and did not lock them: one left alone this long is
// no longer being written.
constexpr std::string_view oldImportPrefix = ".kvexdb-import-";
constexpr auto oldCopyIdle = std::chrono::hours(1);

bool isAlphanumeric(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Ten random letters or digits after our prefix: unpredictable, and short enough that any name
// the system accepts for the target works beside it.
std::string randomName() {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::array<unsigned char, 10> random{};
    if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size()))
        std::abort();
    std::string name(ourPrefix);
    for (unsigned char byte : random)
        name += kLetters[byte % (sizeof kLetters - 1)];
    return name;
}

std::string_view withoutJournalSuffix(std::string_view name) {
    for (std::string_view suffix : journalSuffixes)
        if (name.ends_with(suffix))
            return name.substr(0, name.size() - suffix.size());
    return name;
}

// ".kvexdb-import-XXXXXX", or a snapshot's ".NAME-YYYY-MM-DD-HHMMSS.db.XXXXXX".
bool isOldCopyName(std::string_view name) {
    const auto randomTail = [](std::string_view tail) {
        return tail.size() == 6 && std::all_of(tail.begin(), tail.end(), isAlphanumeric);
    };
    if (name.starts_with(oldImportPrefix))
        return randomTail(name.substr(oldImportPrefix.size()));
    constexpr std::string_view stampedEnd = "-YYYY-MM-DD-HHMMSS.db.XXXXXX";
    if (!name.starts_with('.') || name.size() <= stampedEnd.size() + 1)
        return false;
    const std::string_view end = name.substr(name.size() - stampedEnd.size());
    return end[0] == '-' && isDigits(end.substr(1, 4)) && end[5] == '-' &&
           isDigits(end.substr(6, 2)) && end[8] == '-' && isDigits(end.substr(9, 2)) &&
           end[11] == '-' && isDigits(end.substr(12, 6)) && end.substr(18, 4) == ".db." &&
           randomTail(end.substr(22));
}

// Takes no memory, as it runs in destructors that may run because memory ran out.
void removeWithJournals(int folder, std::string_view name) noexcept {
    std::array<char, NAME_MAX + 16> path{};
    if (name.size() >= NAME_MAX + 1)
        return;
    std::memcpy(path.data(), name.data(), name.size());
    ::unlinkat(folder, path.data(), 0);
    for (std::string_view suffix : journalSuffixes) {
        std::memcpy(path.data() + name.size(), suffix.data(), suffix.size());
        path[name.size() + suffix.size()] = '\0';
        ::unlinkat(folder, path.data(), 0);
    }
}

// Ours and not held: its lock is free, so the program that made it is gone.
void removeIfUnheld(int folder, const std::string& name) {
    const Descriptor file(
        ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (file.valid() && ::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::flock(file.get(), LOCK_EX | LOCK_NB) == 0)
        removeWithJournals(folder, name);
}

void removeIfIdle(int folder, const std::string& name) {
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
        return;
    const auto modified = std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec);
    if (std::chrono::system_clock::now() - modified > oldCopyIdle)
        removeWithJournals(folder, name);
}

bool exists(int folder, std::string_view name) {
    struct stat info {};
    return ::fstatat(folder, std::string(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace

std::vector<std::string> namesIn(int folder) {
    std::vector<std::string> names;
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!listing) {
        if (listed >= 0)
            ::close(listed);
        return names;
    }
    while (const dirent* entry = ::readdir(listing))
        names.emplace_back(entry->d_name);
    ::closedir(listing);
    return names;
}

void removeStale(int folder) {
    for (const std::string& name : namesIn(folder)) {
        const std::string_view base = withoutJournalSuffix(name);
        const bool journal = base.size() != name.size();
        if (!base.starts_with(ourPrefix) && !isOldCopyName(base))
            continue;
        if (journal) {
            // A journal whose file is gone belongs to nothing.
            if (!exists(folder, base))
                ::unlinkat(folder, name.c_str(), 0);
        } else if (name.starts_with(ourPrefix)) {
            removeIfUnheld(folder, name);
        } else {
            removeIfIdle(folder, name);
        }
    }
}

namespace {

// The files being built, for removal when a signal ends the program: fixed slots, since a signal
// handler may not allocate. Each holds a file, the journal the engine may keep beside it, and a
// private folder that goes once they are gone, if any.
constexpr std::size_t slotBytes = PATH_MAX + 16;
enum SlotState { Free, Filling, Ready };
struct Slot {
    std::atomic<int> state{Free};
    std::array<char, slotBytes> path{};
    std::array<char, slotBytes> journal{};
    std::array<char, slotBytes> folder{};
};
std::array<Slot, 16> slots;

// Takes no memory, so that remembering a file cannot fail once the file is made.
bool copyInto(std::array<char, slotBytes>& to, std::string_view text,
              std::string_view suffix = {}) noexcept {
    if (text.size() + suffix.size() >= to.size())
        return false;
    // An empty view may have no data at all, which memcpy must not be given.
    std::copy(text.begin(), text.end(), to.begin());
    std::copy(suffix.begin(), suffix.end(), to.begin() + std::ptrdiff_t(text.size()));
    to[text.size() + suffix.size()] = '\0';
    return true;
}

int remember(std::string_view path, std::string_view folder = {}) noexcept {
    for (std::size_t i = 0; i < slots.size(); ++i) {
        int expected = Free;
        if (!slots[i].state.compare_exchange_strong(expected, Filling))
            continue;
        if (!copyInto(slots[i].path, path) || !copyInto(slots[i].journal, path, "-journal") ||
            !copyInto(slots[i].folder, folder)) {
            slots[i].state = Free;
            return -1;
        }
        slots[i].state = Ready;
        return static_cast<int>(i);
    }
    return -1;
}

void forget(int slot) {
    if (slot >= 0)
        slots[std::size_t(slot)].state = Free;
}

std::string joined(const std::string& folderPath, const std::string& name) {
    if (folderPath.empty())
        return name;
    return folderPath.back() == '/' ? folderPath + name : folderPath + "/" + name;
}

} // namespace

int openFolder(const std::string& folderPath) {
    return ::open(folderPath.empty() ? "." : folderPath.c_str(),
                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

File::File(int folder, const std::string& folderPath, mode_t mode)
    : m_folder(folder) {
    int error = 0;
    // Every name is made before the file, so that nothing after its creation can throw.
    do {
        m_name = randomName();
        m_path = joined(folderPath, m_name);
        m_writing.reset(::openat(folder, m_name.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode));
        error = errno;
    } while (!m_writing.valid() && error == EEXIST);
    if (!m_writing.valid()) {
        m_name.clear();
        errno = error;
        return;
    }
    m_lock.reset(::openat(folder, m_name.c_str(), O_RDONLY | O_CLOEXEC));
    if (m_lock.valid())
        ::flock(m_lock.get(), LOCK_EX | LOCK_NB);
    m_slot = remember(m_path);
}

File::~File() {
    if (!m_name.empty() && !m_renamedAway)
        removeWithJournals(m_folder, m_name);
    forget(m_slot);
}

} // namespace temporary

std::vector<std::string> namesInFolder(const std::string& folder) {
    const temporary::Descriptor opened(temporary::openFolder(folder));
    std::vector<std::string> names;
    if (!opened.valid())
        return names;
    for (std::string& name : temporary::namesIn(opened.get()))
        if (name != "." && name != "..")
            names.push_back(std::move(name));
    return names;
}

void removeStaleTemporaries(const std::string& folder) {
    const temporary::Descriptor opened(temporary::openFolder(folder));
    if (opened.valid())
        temporary::removeStale(opened.get());
}

void removePendingFiles() noexcept {
    for (temporary::Slot& slot : temporary::slots) {
        if (slot.state != temporary::Ready)
            continue;
        ::unlink(slot.path.data());
        ::unlink(slot.journal.data());
        if (slot.folder[0] != 0)
            ::rmdir(slot.folder.data());
    }
}

RemovedOnSignal::RemovedOnSignal(const std::string& file, const std::string& folder)
    : m_slot(temporary::remember(file, folder)) {}

RemovedOnSignal::~RemovedOnSignal() {
    temporary::forget(m_slot);
}

namespace {

// The signals a user or the system ends a program with, and those of a crash.
constexpr int endingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV,
                                 SIGBUS, SIGABRT, SIGFPE, SIGILL};

void removePendingFilesAndEnd(int signal) {
    const int error = errno;
    removePendingFiles();
    errno = error;
    std::signal(signal, SIG_DFL);
    ::raise(signal);
}

} // namespace

void removePendingFilesOnSignals() {
    struct sigaction action {};
    action.sa_handler = removePendingFilesAndEnd;
    sigemptyset(&action.sa_mask);
    for (const int signal : endingSignals)
        sigaddset(&action.sa_mask, signal);
    for (const int signal : endingSignals)
        ::sigaction(signal, &action, nullptr);
}

} // namespace kordemon
