/*
 * Starts the first paint program found on the search path, by way of a ProcessHost that makes the
 * system calls. A failed change of folder travels from errno through ioErrorCode to ioErrorText
 * and ends as a thrown Error; a missing program raises nothing. The order in startPaintProgram
 * matters, because a started process inherits the working directory of that moment.
 */
#include "commands/PaintProgram.h"

#include "store/Error.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kordemon {

namespace {

// The system's error code of a failed change of folder, in the run-time library's numbering.
int ioErrorCode(int error) {
    // Codes without a case pass through unchanged: ENOTDIR becomes 3, "Invalid filename", but on
    // Linux ELOOP stays 40 and reads "I/O error 40".
    switch (error) {
    case ENOENT:
        return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
        return 3;
    case EMFILE:
    case ENFILE:
        return 4;
    case EACCES:
    case EPERM:
        return 5;
    case ENOSPC:
        return 101;
    default:
        return error;
    }
}

void changeDirectoryOrRaise(ProcessHost& host, const std::string& folder) {
    if (const int error = host.changeDirectory(folder))
        throw Error(ioErrorText(ioErrorCode(error)));
}

bool isExecutableFile(const std::string& path) {
    // The regular-file test is needed because X_OK on a directory only means that it may be
    // searched.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

} // namespace

const PaintPlatform& thisPlatformsPaint() {
    static const PaintPlatform platform{
        "/usr/bin", {"kolourpaint", "drawing", "pinta", "gimp"}, "/"};
    return platform;
}

std::string ioErrorText(int code) {
    static constexpr std::array<std::pair<int, const char*>, 7> texts{{
        {2, "File not found"},
        {3, "Invalid filename"},
        {4, "Too many open files"},
        {5, "File access denied"},
        {100, "Read beyond end of file"},
        {101, "Disk full"},
        {106, "Invalid numeric input"},
    }};
    for (const auto& [known, text] : texts)
        if (known == code)
            return text;
    return "I/O error " + std::to_string(code);
}

void startPaintProgram(ProcessHost& host, const PaintPlatform& platform) {
    changeDirectoryOrRaise(host, platform.programFolder);
    for (const auto& name : platform.programs) {
        if (const auto path = host.findProgram(name)) {
            host.startDetached(*path);
            break;
        }
    }
    // Reached even when no program was found; if this change fails, the paint program may already
    // be running.
    changeDirectoryOrRaise(host, platform.rootFolder);
}

int SystemProcessHost::changeDirectory(const std::string& folder) {
    return ::chdir(folder.c_str()) == 0 ? 0 : errno;
}

// Only absolute entries of PATH are searched: an empty or relative entry would name the current
// folder, where anyone could have put a program of that name.
std::optional<std::string> SystemProcessHost::findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    // An unset PATH becomes an empty list, so the search ends with nothing.
    std::istringstream entries(path ? path : "");
    std::string entry;
    while (std::getline(entries, entry, ':')) {
        if (entry.empty() || entry.front() != '/')
            continue;
        const std::string candidate = entry + "/" + name;
        if (isExecutableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

// Forks twice so the program is not our child and leaves no zombie behind.
void SystemProcessHost::startDetached(const std::string& path) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::fork() == 0) {
            ::setsid();
            // execv takes non-const pointers but does not modify the strings.
            char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
            ::execv(path.c_str(), argv);
            ::_exit(127);
        }
        ::_exit(0);
    }
    // The first child exits right after its own fork, so this wait is short and only reaps it; a
    // failed fork returns -1 and skips it.
    if (child > 0)
        ::waitpid(child, nullptr, 0);
}

} // namespace kordemon
