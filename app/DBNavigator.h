#pragma once

#include "store/Table.h"

#include <QWidget>

#include <array>

class QToolButton;

namespace kordemon {
class MessageBoxes;
}

// The record navigator: first, prior, next, last and refresh on the table, each enabled only
// where it can act.
class TDBNavigator : public QWidget, private kordemon::DataLink {
    Q_OBJECT
public:
    enum class Button { First, Prior, Next, Last, Refresh };
    static constexpr std::size_t buttonCount = 5;

    TDBNavigator(kordemon::TTable& table, kordemon::MessageBoxes& boxes, QWidget* parent);
    ~TDBNavigator() override;

    QToolButton* button(Button which) const { return m_buttons[static_cast<std::size_t>(which)]; }

private:
    void recordChanged() override;
    void stateChanged() override;

    void updateButtons();
    bool canAct(Button which) const;
    void act(Button which);

    kordemon::TTable& m_table;
    kordemon::MessageBoxes& m_boxes;
    std::array<QToolButton*, buttonCount> m_buttons{};
};
