#include "tools/Messages.h"
#include "tools/CommandTexts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>
#include <unistd.h>

// Memory that runs out on demand: while it is out, every allocation of this program fails, as
// when the machine has none left. Only the C++ allocations fail; the C library's own keep working.
// The library's operator delete frees what this one takes from malloc.
namespace {
std::atomic<bool> memoryIsOut{false};
// Called as a function, not through a new-expression, so that the compiler cannot leave it out.
void allocate() {
    ::operator delete(::operator new(100));
}
} // namespace

void* operator new(std::size_t size) {
    if (memoryIsOut.load())
        throw std::bad_alloc();
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

namespace kordemon::kvexdb {
namespace {

using namespace std::string_literals;

struct CommandLineRun {
    int code;
    std::string stderrText;
};

CommandLineRun runWith(int (*command)(Arguments), bool memoryOutFromTheStart) {
    char program[] = "kvexdb";
    char name[] = "list";
    char file[] = "Kvex.db";
    char* argv[] = {program, name, file, nullptr};
    ::testing::internal::CaptureStderr();
    memoryIsOut = memoryOutFromTheStart;
    const int code = runCommandLine(3, argv, command);
    memoryIsOut = false; // the command may have run it out
    return {code, ::testing::internal::GetCapturedStderr()};
}

const std::string outOfMemoryLine = "kvexdb: "s + std::string(texts::outOfMemory) + "\n";

TEST(KvexdbCommandLine, OutOfMemoryAnywhereEndsInAMessageAndExitCodeTwo) {
    // Not even the argument vector can be made: the command never runs.
    const CommandLineRun noArguments =
        runWith([](Arguments) { return exitDone; }, /*memoryOutFromTheStart=*/true);
    EXPECT_EQ(noArguments.code, exitStopped);
    EXPECT_EQ(noArguments.stderrText, outOfMemoryLine);

    // The command runs out and says nothing itself.
    const CommandLineRun inTheCommand = runWith(
        [](Arguments) {
            memoryIsOut = true;
            allocate();
            return exitDone;
        },
        false);
    EXPECT_EQ(inTheCommand.code, exitStopped);
    EXPECT_EQ(inTheCommand.stderrText, outOfMemoryLine);
}

TEST(KvexdbCommandLine, OtherErrorsAreSaidAndAWholeRunPassesThrough) {
    const CommandLineRun failed =
        runWith([](Arguments) -> int { throw std::runtime_error("диск отключён"); }, false);
    EXPECT_EQ(failed.code, exitStopped);
    EXPECT_EQ(failed.stderrText, "kvexdb: диск отключён\n");

    const CommandLineRun whole = runWith(
        [](Arguments arguments) {
            return arguments.size() == 2 && arguments[0] == "list" && arguments[1] == "Kvex.db"
                       ? exitFault
                       : exitDone;
        },
        false);
    EXPECT_EQ(whole.code, exitFault);
    EXPECT_EQ(whole.stderrText, "");
}

TEST(KvexdbAfterCommit, AFailedStepIsAWarningBehindWhatIsDone) {
    const std::string done(texts::snapshotWrittenOldKept);
    const std::string warning = "kvexdb: "s + std::string(texts::warning) + done + ": ";
    struct Case {
        const char* name;
        std::function<void()> step;
        std::string said;
    };
    const Case cases[] = {
        {"out of memory, with none left to say it",
         [] {
             memoryIsOut = true;
             allocate();
         },
         warning + std::string(texts::outOfMemory) + "\n"},
        {"another error", [] { throw std::runtime_error("Permission denied"); },
         warning + "Permission denied\n"},
        {"no error", [] {}, ""},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        afterCommit(done, c.step);
        memoryIsOut = false;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.said) << c.name;
    }
}

// Points stdout at a device that is always full while it lives: every write fails with ENOSPC.
class StdoutOnAFullDevice {
public:
    StdoutOnAFullDevice()
        : m_saved(::dup(STDOUT_FILENO)) {
        const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        ::dup2(full, STDOUT_FILENO);
        ::close(full);
    }
    ~StdoutOnAFullDevice() {
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
    }
    StdoutOnAFullDevice(const StdoutOnAFullDevice&) = delete;
    StdoutOnAFullDevice& operator=(const StdoutOnAFullDevice&) = delete;

private:
    int m_saved;
};

// What a command prints is part of its work: output that cannot be written is a warning after a
// commit, and stops a command that only prints.
TEST(KvexdbOutput, OutputThatCannotBeWrittenIsSaidWithTheSystemsReason) {
    ASSERT_EQ(::access("/dev/full", W_OK), 0) << "needs /dev/full";
    const std::string reason = std::strerror(ENOSPC);
    char program[] = "kvexdb";
    char* argv[] = {program, nullptr};
    ::testing::internal::CaptureStderr();
    int committed = -1;
    int printed = -1;
    {
        const StdoutOnAFullDevice full;
        committed = runCommandLine(1, argv, [](Arguments) {
            afterCommit(texts::trashEmptiedSummaryLost,
                        [] { std::cout << "Удалено из корзины записей: 3\n"; });
            return exitDone;
        });
        printed = runCommandLine(1, argv, [](Arguments) {
            std::cout << "1\t2\tгеометрия, 7 класс\tДиагонали ромба\n";
            return exitDone;
        });
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "kvexdb: "s + std::string(texts::warning) +
                  std::string(texts::trashEmptiedSummaryLost) + ": " + reason + "\n" +
                  "kvexdb: " + std::string(texts::outputLost) + ": " + reason + "\n");
    EXPECT_EQ(committed, exitDone);
    EXPECT_EQ(printed, exitStopped);
}

} // namespace
} // namespace kordemon::kvexdb
