#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kordemon {

// Where the paint program lives on this platform and where the command leaves the working
// directory afterwards.
struct PaintPlatform {
    std::string programFolder;
    std::vector<std::string> programs; // the first one found is started
    std::string rootFolder;
};

const PaintPlatform& thisPlatformsPaint();

// What the paint command needs of the process and the system.
class ProcessHost {
public:
    virtual ~ProcessHost() = default;
    // Changes the process's working directory; 0, or the system's error code.
    virtual int changeDirectory(const std::string& folder) = 0;
    // The full path of a program found on the search path, or nothing.
    virtual std::optional<std::string> findProgram(const std::string& name) = 0;
    // Starts a program on its own, without waiting for it; whether it started is not reported.
    virtual void startDetached(const std::string& path) = 0;
};

// The real process: chdir, a search of the absolute PATH entries only, and a detached start.
class SystemProcessHost : public ProcessHost {
public:
    int changeDirectory(const std::string& folder) override;
    std::optional<std::string> findProgram(const std::string& name) override;
    void startDetached(const std::string& path) override;
};

// "MS Paint": change to the program folder, start the paint program, change to the root folder.
// A failed change of folder raises the I/O error for its code.
void startPaintProgram(ProcessHost& host, const PaintPlatform& platform = thisPlatformsPaint());

// The run-time library's text for an I/O error code.
std::string ioErrorText(int code);

} // namespace kordemon
