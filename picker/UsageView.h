#pragma once

#include "store/Usage.h"

#include <QTableWidget>

#include <vector>

namespace kordemon::picker {

// Where a task was used: one row per sheet it went on, newest first, with the day, the sheet's
// title and the class.
class UsageView : public QTableWidget {
    Q_OBJECT
public:
    explicit UsageView(QWidget* parent = nullptr);

    void showUses(const std::vector<usage::Use>& uses);
};

} // namespace kordemon::picker
