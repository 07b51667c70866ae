/*
 * Shows progress in a dialog and turns its stop button into an exception. report() throws on the
 * caller's own stack, so the work unwinds through its destructors; reportUnstoppable() takes the
 * button away and does not ask about it.
 */
#include "picker/WorkProgress.h"

#include "picker/PickerTexts.h"

#include <QCoreApplication>
#include <QProgressDialog>

namespace kordemon::picker {

namespace {

constexpr int shownAfterMs = 1000;
constexpr int steps = 1000;

} // namespace

Stopped::Stopped()
    : std::runtime_error(texts::workStopped.toStdString()) {}

WorkProgress::WorkProgress(QWidget* parent, const QString& what)
    : m_dialog(std::make_unique<QProgressDialog>(what, texts::stopWork, 0, steps, parent)) {
    m_dialog->setWindowModality(Qt::WindowModal);
    m_dialog->setMinimumDuration(shownAfterMs);
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    m_dialog->setValue(0);
}

WorkProgress::~WorkProgress() = default;

void WorkProgress::report(std::size_t done, std::size_t total) {
    // Checked on both sides of show(): a click may have arrived since the last report, or be taken
    // while show() runs.
    if (m_dialog->wasCanceled())
        throw Stopped();
    show(done, total);
    if (m_dialog->wasCanceled())
        throw Stopped();
}

void WorkProgress::reportUnstoppable(std::size_t done, std::size_t total) {
    if (!m_unstoppable) {
        m_dialog->setCancelButton(nullptr);
        m_unstoppable = true;
    }
    show(done, total);
}

// setValue also lets the window repaint and take the click, once the window is shown.
void WorkProgress::show(std::size_t done, std::size_t total) {
    // Multiplying first keeps the fraction: 3 of 8 gives 375. With a total of 0 the bar is full.
    m_dialog->setValue(total == 0 ? steps : int(done * steps / total));
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace kordemon::picker
