#pragma once

#include <QWidget>

#include <filesystem>
#include <string>

class QPushButton;
class QTableWidget;

namespace kordemon::picker {

// The collection's snapshots, newest first, with their date, task count and size; the chosen one
// can be brought back.
class BackupsView : public QWidget {
    Q_OBJECT
public:
    explicit BackupsView(QWidget* parent = nullptr);

    void showSnapshots(const std::filesystem::path& collection);
    // The chosen snapshot's file, or an empty path.
    std::filesystem::path chosenSnapshot() const;
    // How the chosen snapshot's date reads in the table.
    QString chosenDate() const;

    QTableWidget* table() const { return m_table; }
    QPushButton* restoreButton() const { return m_restore; }

signals:
    void restoreAsked();

private:
    QTableWidget* m_table;
    QPushButton* m_restore;
};

} // namespace kordemon::picker
