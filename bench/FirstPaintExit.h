#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <cstdio>
#include <cstdlib>

// Ends the process with code 0 as soon as the watched window's first paint is done, for the
// start-up benchmarks to time the whole process. Tearing the window down is not part of start-up,
// so it is skipped.
class FirstPaintExit : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            // Queued, so that this paint is finished first.
            QMetaObject::invokeMethod(
                this,
                [] {
                    std::fflush(nullptr);
                    std::_Exit(EXIT_SUCCESS);
                },
                Qt::QueuedConnection);
        return QObject::eventFilter(watched, event);
    }
};
