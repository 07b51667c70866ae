#pragma once

#include <QString>

class QDialog;
class QPrinter;
class QWidget;

namespace kordemon::picker {

// What the window asks or tells the teacher in a modal dialog: behind an interface so that tests
// answer for the teacher.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual void showError(const QString& text) = 0;
    virtual void showMessage(const QString& text) = 0;
    // Whether the teacher agrees.
    virtual bool confirm(const QString& question) = 0;
    // The file to write, or an empty text when the teacher cancels. Of several filters (split by
    // ";;"), the one the teacher chose is put into chosenFilter where it is given.
    virtual QString saveFileName(const QString& suggested, const QString& filter,
                                 QString* chosenFilter) = 0;
    // Lets the teacher choose the printer and its settings; false when cancelled.
    virtual bool choosePrinter(QPrinter& printer) = 0;
    // A picture file to read, or an empty text when the teacher cancels.
    virtual QString openPictureFile() = 0;
    // A collection or an old program's table to take tasks from, or an empty text.
    virtual QString openTaskFile() = 0;
    // A line of text the teacher types in answer to the question, or an empty text.
    virtual QString askText(const QString& question) = 0;
    // Runs the dialog until the teacher closes it; true when accepted.
    virtual bool run(QDialog& dialog) = 0;
};

// Qt's own dialogs, over the window.
class QtDialogs : public Dialogs {
public:
    explicit QtDialogs(QWidget* parent = nullptr)
        : m_parent(parent) {}
    void setParent(QWidget* parent) { m_parent = parent; }
    void showError(const QString& text) override;
    void showMessage(const QString& text) override;
    bool confirm(const QString& question) override;
    QString saveFileName(const QString& suggested, const QString& filter,
                         QString* chosenFilter) override;
    bool choosePrinter(QPrinter& printer) override;
    QString openPictureFile() override;
    QString openTaskFile() override;
    QString askText(const QString& question) override;
    bool run(QDialog& dialog) override;

private:
    QWidget* m_parent;
};

} // namespace kordemon::picker
