#pragma once

#include "app/MessageBoxes.h"

#include <QString>

#include <exception>

namespace kordemon {

// The error's message as the report shows it: a full stop is added when the last character sorts
// after "." (letters, digits, "?"), not after ".", "!", ")" or a blank.
QString withFullStop(const QString& message);

// Runs one event handler; an error that ends it is shown in the error report and goes no further,
// so no exception reaches the event loop.
template <typename Handler> void guarded(MessageBoxes& boxes, Handler&& handler) noexcept {
    try {
        handler();
    } catch (const std::exception& error) {
        boxes.showError(withFullStop(QString::fromUtf8(error.what())));
    }
}

} // namespace kordemon
