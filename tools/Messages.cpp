#include "Messages.h"

#include "CommandTexts.h"

#include <cstdio>
#include <new>
#include <vector>

namespace kordemon::kvexdb {

void sayOnStderr(std::initializer_list<std::string_view> pieces) noexcept {
    std::fputs("kvexdb: ", stderr);
    for (const std::string_view piece : pieces)
        std::fwrite(piece.data(), 1, piece.size(), stderr);
    std::fputc('\n', stderr);
}

std::string_view reasonOf(const std::exception& error) noexcept {
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return texts::outOfMemory;
    return error.what();
}

void afterCommit(std::string_view done, const std::function<void()>& step) noexcept {
    try {
        step();
    } catch (const std::exception& e) {
        sayOnStderr({texts::warning, done, ": ", reasonOf(e)});
    }
}

int runCommandLine(int argc, char** argv, int (*run)(Arguments)) noexcept {
    try {
        const std::vector<std::string_view> arguments(argv + 1, argv + argc);
        return run(arguments);
    } catch (const std::exception& e) {
        sayOnStderr({reasonOf(e)});
    }
    return exitStopped;
}

} // namespace kordemon::kvexdb
