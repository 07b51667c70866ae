#include "tools/Messages.h"

#include "tools/CommandTexts.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <streambuf>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kordemon::kvexdb {

namespace {

// What the commands print, written to stdout's descriptor with the errno of the first failed write
// kept at once: the C library's stdout keeps only that some write failed, not why, and a full
// disk would read as "Input/output error".
class CheckedStdout : public std::streambuf {
public:
    CheckedStdout()
        : m_previous(std::cout.rdbuf(this)) {
        setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
        // On a terminal each line shows at once, in order with what goes to stderr.
        if (::isatty(STDOUT_FILENO))
            std::cout.setf(std::ios::unitbuf);
    }
    ~CheckedStdout() override {
        writeHeld();
        std::cout.rdbuf(m_previous);
    }
    CheckedStdout(const CheckedStdout&) = delete;
    CheckedStdout& operator=(const CheckedStdout&) = delete;

    // Writes out what is held; the errno of the first write that failed since the last call, or 0.
    int failure() noexcept {
        writeHeld();
        return std::exchange(m_error, 0);
    }

protected:
    int_type overflow(int_type c) override {
        writeHeld();
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
        return c;
    }
    int sync() override {
        writeHeld();
        return 0;
    }

private:
    void writeHeld() noexcept {
        for (const char* next = pbase(); next < pptr() && m_error == 0;) {
            const ssize_t written = ::write(STDOUT_FILENO, next, std::size_t(pptr() - next));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                m_error = written < 0 ? errno : EIO;
            else
                next += written;
        }
        setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
    }

    std::streambuf* m_previous;
    std::array<char, 1 << 16> m_buffer{};
    int m_error = 0;
};

CheckedStdout& checkedStdout() {
    static CheckedStdout output;
    return output;
}

} // namespace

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

void warnAfterCommit(std::string_view done, const std::exception& error) noexcept {
    sayOnStderr({texts::warning, done, ": ", reasonOf(error)});
}

void warnIfOutputLost(std::string_view done) noexcept {
    if (const int error = checkedStdout().failure(); error != 0)
        sayOnStderr({texts::warning, done, ": ", std::strerror(error)});
}

int runCommandLine(int argc, char** argv, int (*run)(Arguments)) noexcept {
    try {
        CheckedStdout& output = checkedStdout();
        const std::vector<std::string_view> arguments(argv + 1, argv + argc);
        const int code = run(arguments);
        if (const int error = output.failure(); error != 0) {
            sayOnStderr({texts::outputLost, ": ", std::strerror(error)});
            return exitStopped;
        }
        return code;
    } catch (const std::exception& e) {
        sayOnStderr({reasonOf(e)});
    }
    return exitStopped;
}

void warnIfUncertain(const std::string& path, const Uncertainty& uncertainty) noexcept {
    if (uncertainty)
        sayOnStderr({path, ": ", *uncertainty});
}

} // namespace kordemon::kvexdb
