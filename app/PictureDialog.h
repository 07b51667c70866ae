#pragma once

#include "commands/PictureCommands.h"

#include <QString>
#include <QStringList>

#include <functional>

class QFileDialog;
class QWidget;

namespace kordemon {

// One file-type entry of the picture dialog: the text the user sees and the patterns it matches.
struct PictureFileType {
    QString entry;
    QStringList patterns;
};

// The five entries, "All" first: bitmaps, icons, enhanced metafiles and metafiles.
const std::vector<PictureFileType>& pictureFileTypes();

// The picture file dialog shared by both file commands: Qt's own dialog with a preview pane. It
// remembers the last confirmed name and file type for the life of the process.
class TOpenPictureDialog : public PictureDialog {
public:
    // Shows the dialog modally; true when the user confirmed a name.
    using Runner = std::function<bool(QFileDialog&)>;

    explicit TOpenPictureDialog(QWidget* parent);
    std::optional<std::string> execute() override;

    // Tests answer the dialog in place of the user.
    void setRunner(Runner runner) { m_runner = std::move(runner); }

private:
    void configure(QFileDialog& dialog) const;

    QWidget* m_parent;
    Runner m_runner;
    QString m_fileName;
    QString m_fileType;
};

} // namespace kordemon
