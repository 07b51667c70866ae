#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QSocketNotifier;

namespace kordemon {

// The ways the session ends the program from outside, each of which keeps the pending edit as a
// draft first. SIGTERM and SIGHUP (logout, shutdown, a closed terminal) end the event loop with
// 128 + the signal's number once the draft is kept. A lost connection to the display is said by
// Qt just before it ends the process at once: the draft is then kept from the views' text in
// memory, nothing drawn, and an exit() that passes the message by is caught on its way out. The
// program's main holds one while its window lives.
class SessionEnd : public QObject {
public:
    explicit SessionEnd(std::function<void()> keepDraft);
    ~SessionEnd() override;
    SessionEnd(const SessionEnd&) = delete;
    SessionEnd& operator=(const SessionEnd&) = delete;

    void keepDraft() { m_keepDraft(); }

private:
    void endBySignal();

    std::function<void()> m_keepDraft;
    QSocketNotifier* m_signals = nullptr;
};

// Whether Qt's message says that the connection to the X11 or Wayland display is lost, after
// which Qt ends the process.
bool saysDisplayLost(const QString& message);

} // namespace kordemon
