#include "app/SessionEnd.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSemaphore>
#include <QSocketNotifier>
#include <QThread>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace kordemon {

namespace {

constexpr std::array endingSignals{SIGTERM, SIGHUP};
constexpr int signalExitBase = 128;
// A draft asked of the window's thread from another one: longer than the table's busy timeout.
constexpr int keepingLimitMs = 5000;

// The signal handler, Qt's message handler and the exit hook reach the live instance here.
std::atomic<SessionEnd*> current{nullptr};
int signalPipe[2] = {-1, -1};
std::array<struct sigaction, endingSignals.size()> previousActions{};
QtMessageHandler previousMessages = nullptr;

// Only async-signal-safe work: the event loop reads the byte and does the rest.
extern "C" void noteEndingSignal(int signal) {
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

// Widgets are read on their own thread only; another thread asks it and waits a bounded time,
// as Qt ends the process when this returns.
void keepDraftBeforeTheEnd() {
    SessionEnd* end = current.load();
    if (end == nullptr)
        return;
    if (QThread::currentThread() == end->thread()) {
        end->keepDraft();
        return;
    }
    const auto kept = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(
        end,
        [end, kept] {
            end->keepDraft();
            kept->release();
        },
        Qt::QueuedConnection);
    kept->tryAcquire(1, keepingLimitMs);
}

void watchMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (previousMessages != nullptr)
        previousMessages(type, context, message);
    if (saysDisplayLost(message))
        keepDraftBeforeTheEnd();
}

// An exit() whose message was filtered out still passes here while the window lives; on the
// window's thread only, as nothing can be waited for there.
void keepDraftAtExit() {
    SessionEnd* end = current.load();
    if (end != nullptr && QThread::currentThread() == end->thread())
        end->keepDraft();
}

void catchEndingSignals() {
    struct sigaction action {};
    action.sa_handler = noteEndingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < endingSignals.size(); ++i)
        sigaction(endingSignals[i], &action, &previousActions[i]);
}

void restoreEndingSignals() {
    for (std::size_t i = 0; i < endingSignals.size(); ++i)
        sigaction(endingSignals[i], &previousActions[i], nullptr);
}

} // namespace

bool saysDisplayLost(const QString& message) {
    // Qt's xcb plugin then calls exit(1), its Wayland plugin _exit(1).
    static const std::array prefixes{
        QStringLiteral("The X11 connection broke"),
        QStringLiteral("The Wayland connection broke"),
        QStringLiteral("The Wayland connection experienced a fatal error"),
    };
    for (const QString& prefix : prefixes) {
        if (message.startsWith(prefix))
            return true;
    }
    return false;
}

SessionEnd::SessionEnd(std::function<void()> keepDraft)
    : m_keepDraft(std::move(keepDraft)) {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        m_signals = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
        connect(m_signals, &QSocketNotifier::activated, this, &SessionEnd::endBySignal);
        catchEndingSignals();
    }
    current = this;
    previousMessages = qInstallMessageHandler(watchMessages);
    [[maybe_unused]] static const bool exitHooked = std::atexit(keepDraftAtExit) == 0;
}

SessionEnd::~SessionEnd() {
    qInstallMessageHandler(previousMessages);
    current = nullptr;
    if (m_signals != nullptr) {
        restoreEndingSignals();
        delete m_signals;
        ::close(signalPipe[0]);
        ::close(signalPipe[1]);
        signalPipe[0] = signalPipe[1] = -1;
    }
}

// The draft first, then the end: no close event follows, so nothing is asked or shown.
void SessionEnd::endBySignal() {
    unsigned char signal = 0;
    if (::read(signalPipe[0], &signal, 1) != 1)
        return;
    keepDraft();
    QCoreApplication::exit(signalExitBase + signal);
}

} // namespace kordemon
