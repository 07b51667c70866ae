#pragma once

#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QTextBrowser;
class QTextDocument;
class QPushButton;
class QTableWidget;

namespace kordemon::picker {

// The trash: deleted tasks, drafts dropped at exit and versions a save replaced, newest first,
// with the start of each wording and the chosen one as it would print; chosen entries go back as
// tasks, or the whole trash is emptied.
class TrashView : public QWidget {
    Q_OBJECT
public:
    explicit TrashView(QWidget* parent = nullptr);
    ~TrashView() override;

    // Shows the entries of the collection's trash as they are now.
    void showEntries(const std::string& collectionPath);
    // The entry numbers of the chosen rows.
    std::vector<std::int64_t> chosenEntries() const;

    QTableWidget* table() const { return m_table; }
    QTextBrowser* preview() const { return m_preview; }
    QPushButton* restoreButton() const { return m_restore; }
    QPushButton* emptyButton() const { return m_empty; }

signals:
    void restoreAsked();
    void emptyAsked();

private:
    void showEntry(std::int64_t number);

    std::string m_path;
    QTableWidget* m_table;
    QTextBrowser* m_preview;
    std::unique_ptr<QTextDocument> m_shown;
    QPushButton* m_restore;
    QPushButton* m_empty;
};

} // namespace kordemon::picker
