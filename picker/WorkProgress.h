#pragma once

#include <QString>

#include <cstddef>
#include <memory>
#include <stdexcept>

class QProgressDialog;
class QWidget;

namespace kordemon::picker {

// The teacher stopped the work; what it had done is undone.
class Stopped : public std::runtime_error {
public:
    Stopped();
};

// Progress of work that takes longer than a second, shown in a window with a button that stops
// it: the next report after the click throws Stopped, which unwinds the work.
class WorkProgress {
public:
    WorkProgress(QWidget* parent, const QString& what);
    ~WorkProgress();
    WorkProgress(const WorkProgress&) = delete;
    WorkProgress& operator=(const WorkProgress&) = delete;

    void report(std::size_t done, std::size_t total);
    // For work that must run to its end once it got this far: no button, and never throws.
    void reportUnstoppable(std::size_t done, std::size_t total);

private:
    void show(std::size_t done, std::size_t total);

    std::unique_ptr<QProgressDialog> m_dialog;
    bool m_unstoppable = false;
};

} // namespace kordemon::picker
