#pragma once

#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;

namespace kordemon::picker {

// The trash: deleted tasks, drafts dropped at exit and versions a save replaced, newest first,
// with the start of each wording; chosen entries go back as tasks, or the whole trash is emptied.
class TrashView : public QWidget {
    Q_OBJECT
public:
    explicit TrashView(QWidget* parent = nullptr);

    // Shows the entries of the collection's trash as they are now.
    void showEntries(const std::string& collectionPath);
    // The entry numbers of the chosen rows.
    std::vector<std::int64_t> chosenEntries() const;

    QTableWidget* table() const { return m_table; }
    QPushButton* restoreButton() const { return m_restore; }
    QPushButton* emptyButton() const { return m_empty; }

signals:
    void restoreAsked();
    void emptyAsked();

private:
    QTableWidget* m_table;
    QLabel* m_preview;
    QPushButton* m_restore;
    QPushButton* m_empty;
};

} // namespace kordemon::picker
