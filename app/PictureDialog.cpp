/*
 * Runs Qt's own file dialog, extended with a preview pane, and returns the confirmed path. Each
 * execute() builds a new dialog, which configure() fills from the file-type table and from the
 * name and type confirmed last. The text of a type entry is the key throughout: the dialog shows
 * it, the pattern lookup compares it, and it is what is remembered for the next run.
 */
#include "app/PictureDialog.h"

#include "app/PicturePreview.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>

namespace kordemon {

const std::vector<PictureFileType>& pictureFileTypes() {
    static const std::vector<PictureFileType> types{
        {QStringLiteral("All (*.bmp;*.ico;*.emf;*.wmf)"), {"*.bmp", "*.ico", "*.emf", "*.wmf"}},
        {QStringLiteral("Bitmaps (*.bmp)"), {"*.bmp"}},
        {QStringLiteral("Icons (*.ico)"), {"*.ico"}},
        {QStringLiteral("Enhanced Metafiles (*.emf)"), {"*.emf"}},
        {QStringLiteral("Metafiles (*.wmf)"), {"*.wmf"}},
    };
    return types;
}

namespace {

QStringList entriesOf(const std::vector<PictureFileType>& types) {
    QStringList entries;
    for (const auto& type : types)
        entries << type.entry;
    return entries;
}

// Qt splits an entry's patterns at blanks, so ";" lists are matched by setting the patterns
// on the dialog's file model after Qt has set its own.
void matchPatternsOf(QFileDialog& dialog, const QString& entry) {
    // Qt's model is a child of the dialog only when the dialog is made of Qt's own widgets; with
    // no model found, the patterns stay as Qt set them.
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (!model)
        return;
    for (const auto& type : pictureFileTypes())
        if (type.entry == entry)
            model->setNameFilters(type.patterns);
}

} // namespace

TOpenPictureDialog::TOpenPictureDialog(QWidget* parent)
    : m_parent(parent) {}

void TOpenPictureDialog::configure(QFileDialog& dialog) const {
    // First, as it makes Qt build its own widgets: the file model and the grid used below belong
    // to them.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Lets the user confirm a name that does not exist yet, which copying a picture to a new file
    // needs.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setSizeGripEnabled(true);
    dialog.setNameFilters(entriesOf(pictureFileTypes()));
    if (!m_fileType.isEmpty())
        dialog.selectNameFilter(m_fileType);
    if (!m_fileName.isEmpty()) {
        dialog.setDirectory(QFileInfo(m_fileName).absolutePath());
        dialog.selectFile(m_fileName);
    }
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog](const QString& entry) { matchPatternsOf(dialog, entry); });
    // filterSelected tells of the user's choices only, so the entry selected at the start is
    // matched by hand.
    matchPatternsOf(dialog, dialog.selectedNameFilter());

    auto* preview = new PicturePreview(&dialog);
    QObject::connect(&dialog, &QFileDialog::currentChanged, preview, &PicturePreview::showFile);
    // The column one past the last, over all rows: in a grid of 3 columns the preview becomes
    // column 3.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(preview, 0, grid->columnCount(), grid->rowCount(), 1);
}

std::optional<std::string> TOpenPictureDialog::execute() {
    QFileDialog dialog(m_parent);
    configure(dialog);
    const bool confirmed = m_runner ? m_runner(dialog) : dialog.exec() == QDialog::Accepted;
    if (!confirmed || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    // Stored only after a confirmation, so a cancelled dialog leaves the last name and type as
    // they were.
    m_fileName = QFileInfo(dialog.selectedFiles().constFirst()).absoluteFilePath();
    m_fileType = dialog.selectedNameFilter();
    return m_fileName.toStdString();
}

} // namespace kordemon
