/*
 * Edits one task, the row the given table stands on, together with its answer, solution and tags,
 * which are side data reached through a separate Database. The constructor fills the widgets and
 * keeps what it loaded in m_shownWording and m_side. save() compares the widgets with these and
 * with the row's fields, and writes what differs; a new picture waits in m_newPicture until then.
 * The dialog closes on Save only if save() succeeded, while reject() cancels an edit that is still
 * open on the table.
 */
#include "picker/TaskEditor.h"

#include "commands/PictureCommands.h"
#include "commands/SubjectCodes.h"
#include "desktop/QtImage.h"
#include "picker/Dialogs.h"
#include "picker/FormulaPalette.h"
#include "picker/PickerTexts.h"
#include "pictures/PictureValue.h"
#include "sheets/Choice.h"
#include "sheets/SheetLayout.h"
#include "store/Database.h"
#include "store/Table.h"
#include "store/TextCodec.h"
#include "store/TextFold.h"

#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace kordemon::picker {

namespace {

constexpr int highestLevel = 5;
constexpr int previewSide = 240;
constexpr int previewPauseMs = 200;

// The wording as the table stores it: lines split by CR LF.
std::string storedWording(const QString& shown) {
    // Expects bare LF line ends, as toPlainText() gives them; a CR LF already in the text would
    // end up with a second CR.
    QString text = shown;
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text.toStdString();
}

// The reverse of storedWording(), with the stored bytes also converted to UTF-8 first.
QString shownWording(std::string_view stored) {
    QString text = QString::fromStdString(storedTextToUtf8(stored));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

// Returns the widget with its own type, so the constructor can create, name and store it in one
// initializer. The shortcut mark and the colon are dropped: "&Name:" becomes "Name".
template <typename Widget> Widget* named(Widget* widget, const QString& label) {
    widget->setAccessibleName(QString(label).remove(QLatin1Char('&')).remove(QLatin1Char(':')));
    return widget;
}

} // namespace

TaskEditor::TaskEditor(TTable& table, Dialogs& dialogs, QWidget* parent)
    : QDialog(parent)
    , m_table(table)
    , m_dialogs(dialogs)
    , m_wording(named(new QPlainTextEdit, texts::wordingLabel))
    , m_level(named(new QSpinBox, texts::editorLevelLabel))
    , m_code(named(new QComboBox, texts::codeLabel))
    , m_picture(named(new QLabel, texts::columnPicture))
    , m_answer(named(new QLineEdit, texts::answerLabel))
    , m_solution(named(new QPlainTextEdit, texts::solutionLabel))
    , m_tags(named(new QLineEdit, texts::tagsLabel))
    , m_preview(named(new QTextBrowser, texts::wordingPreviewName))
    , m_previewPause(new QTimer(this)) {
    setWindowTitle(texts::editorTitle.arg(table.ID().AsInteger()));
    m_shownWording = shownWording(table.Kvex().AsBytes());
    m_wording->setPlainText(m_shownWording);
    const int storedLevel = table.Level().AsInteger();
    // The range stretches to take in the stored level, because setValue() would clamp it and
    // save() would then write the clamped number. A stored 7 gives 1 to 7, and a stored 0 gives 0
    // to 5.
    m_level->setRange(std::min(1, storedLevel), std::max(highestLevel, storedLevel));
    m_level->setValue(storedLevel);
    // Codes count from 1, and each entry carries its code as data, which is what save() reads
    // back.
    for (int code = 1; code <= int(subjectCodes.size()); ++code)
        m_code->addItem(QString::fromStdString(sheets::subjectAndGradeText(code)), code);
    const int storedCode = table.Pr().AsInteger();
    // A code outside the list gets an entry of its own. Without it nothing would be selected,
    // currentData() would read as 0, and saving would overwrite the code.
    if (m_code->findData(storedCode) < 0)
        m_code->addItem(texts::otherCode.arg(storedCode), storedCode);
    m_code->setCurrentIndex(m_code->findData(storedCode));
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setMinimumSize(previewSide, previewSide / 2);
    showPicture(table.Dec().AsBytes());
    {
        // The block closes this connection as soon as the side data are read, so none stays open
        // while the teacher types.
        Database database(table.FilePath(), Database::Access::ReadOnly);
        m_side = side::read(database, table.ID().AsInteger());
    }
    m_answer->setText(QString::fromStdString(m_side.answer));
    m_solution->setPlainText(QString::fromStdString(m_side.solution));
    QStringList tags;
    for (const std::string& tag : m_side.tags)
        tags << QString::fromStdString(tag);
    m_tags->setText(tags.join(QStringLiteral(", ")));

    auto* fromFile = new QPushButton(texts::pictureFromFile);
    auto* fromClipboard = new QPushButton(texts::pictureFromClipboard);
    auto* remove = new QPushButton(texts::removePicture);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    auto* form = new QFormLayout;
    auto* wordingColumn = new QVBoxLayout;
    wordingColumn->addWidget(new FormulaPalette(*m_wording));
    wordingColumn->addWidget(m_wording, 2);
    wordingColumn->addWidget(m_preview, 1);
    form->addRow(texts::wordingLabel, wordingColumn);
    form->addRow(texts::editorLevelLabel, m_level);
    form->addRow(texts::codeLabel, m_code);
    form->addRow(texts::answerLabel, m_answer);
    form->addRow(texts::solutionLabel, m_solution);
    form->addRow(texts::tagsLabel, m_tags);
    auto* pictureButtons = new QVBoxLayout;
    pictureButtons->addWidget(fromFile);
    pictureButtons->addWidget(fromClipboard);
    pictureButtons->addWidget(remove);
    pictureButtons->addStretch(1);
    auto* pictureRow = new QHBoxLayout;
    pictureRow->addWidget(m_picture, 1);
    pictureRow->addLayout(pictureButtons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form, 1);
    layout->addLayout(pictureRow);
    layout->addWidget(buttons);

    connect(fromFile, &QPushButton::clicked, this, &TaskEditor::takePictureFromFile);
    connect(fromClipboard, &QPushButton::clicked, this, &TaskEditor::takePictureFromClipboard);
    connect(remove, &QPushButton::clicked, this, &TaskEditor::removePicture);
    connect(buttons, &QDialogButtonBox::accepted, this, &TaskEditor::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TaskEditor::reject);
    m_previewPause->setSingleShot(true);
    m_previewPause->setInterval(previewPauseMs);
    // start() is overloaded, so the version without arguments is picked explicitly. Each change
    // restarts the 200 ms, and the preview follows once typing pauses.
    connect(m_wording, &QPlainTextEdit::textChanged, m_previewPause, qOverload<>(&QTimer::start));
    connect(m_previewPause, &QTimer::timeout, this, &TaskEditor::showWordingPreview);
    // The wording was filled in before the signal was connected, so the first preview has to be
    // asked for here.
    showWordingPreview();
}

// Only the wording is put into the content, exactly as typed so far and not yet saved.
void TaskEditor::showWordingPreview() {
    sheets::Collection::Content content;
    content.text = m_wording->toPlainText().toStdString();
    auto document = sheets::taskOnScreen(int(m_table.ID().AsInteger()), content, {});
    // The browser switches to the new document before the old one is let go; the other way round
    // it would still point at a destroyed document.
    m_preview->setDocument(document.get());
    m_previewDocument = std::move(document);
}

// Shows the picture, a note that there is none, or the decoder's message, so a picture that cannot
// be decoded does not keep the dialog from opening. A QLabel holds either text or a pixmap, so
// setting one clears the other.
void TaskEditor::showPicture(std::string_view value) {
    QImage image;
    try {
        image = toQImage(decodePicture(value));
    } catch (const std::exception& e) {
        m_picture->setText(QString::fromUtf8(e.what()));
        return;
    }
    if (image.isNull()) {
        m_picture->setText(texts::noPicture);
        return;
    }
    // Pictures are only ever shrunk: 480 by 360 becomes 240 by 180, while one that fits within 240
    // on both sides keeps its size.
    m_picture->setPixmap(QPixmap::fromImage(
        image.width() > previewSide || image.height() > previewSide
            ? image.scaled(previewSide, previewSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            : image));
}

// The preview decodes the bytes just encoded rather than showing the image it was given, so the
// teacher sees what save() will store.
void TaskEditor::takePicture(const QImage& image) {
    m_newPicture = bitmapFileOf(fromQImage(image));
    showPicture(*m_newPicture);
}

void TaskEditor::takePictureFromFile() {
    const QString file = m_dialogs.openPictureFile();
    if (file.isEmpty())
        return;
    QImageReader reader(file);
    // Turns a photo upright by the orientation noted in its file; it has to be set before read().
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        m_dialogs.showError(texts::pictureUnreadable.arg(file));
        return;
    }
    takePicture(image);
}

void TaskEditor::takePictureFromClipboard() {
    const QImage image = QGuiApplication::clipboard()->image();
    if (image.isNull()) {
        m_dialogs.showError(texts::clipboardHasNoPicture);
        return;
    }
    takePicture(image);
}

void TaskEditor::removePicture() {
    // An empty string is not the same as no value: no value leaves the stored picture alone, while
    // an empty string makes save() clear it.
    m_newPicture = std::string();
    showPicture({});
}

// Returns false after showing the reason, so the dialog stays open with everything typed still in
// it.
bool TaskEditor::save() {
    try {
        m_table.Edit();
        // Compared with the text as it was shown, not with the stored bytes, so an untouched
        // wording is never rewritten in another encoding or with other line ends.
        if (m_wording->toPlainText() != m_shownWording)
            m_table.Kvex().setAsString(storedWording(m_wording->toPlainText()));
        if (m_level->value() != m_table.Level().AsInteger())
            m_table.Level().setAsInteger(m_level->value());
        const int code = m_code->currentData().toInt();
        if (code != m_table.Pr().AsInteger())
            m_table.Pr().setAsInteger(code);
        if (m_newPicture)
            m_table.Dec().setAsString(*m_newPicture);
        m_table.Post();
        // The task is stored; its side data follow in a transaction of their own, and a save
        // that failed there only has them left to store when tried again.
        const side::Change change = sideChange();
        // The collection is opened for writing a second time only when the side data differ.
        if (change.answer || change.solution || !change.addTags.empty() ||
            !change.removeTags.empty()) {
            Database database(m_table.FilePath(), Database::Access::ReadWrite);
            side::change(database, m_table.ID().AsInteger(), change);
            // Reading back makes m_side the new basis for sideChange(), so a later save does not
            // send the same changes again.
            m_side = side::read(database, m_table.ID().AsInteger());
        }
        return true;
    } catch (const std::exception& e) {
        m_dialogs.showError(QString::fromUtf8(e.what()));
        return false;
    }
}

// Fields that did not change stay unset; an answer the teacher cleared is set to an empty string,
// which is a change. For tags, stored "a, b" and typed "b, c" give c to add and a to remove.
side::Change TaskEditor::sideChange() const {
    side::Change change;
    if (const std::string answer = m_answer->text().toStdString(); answer != m_side.answer)
        change.answer = answer;
    if (const std::string solution = m_solution->toPlainText().toStdString();
        solution != m_side.solution)
        change.solution = solution;
    std::vector<std::string> typed;
    for (const QString& tag : m_tags->text().split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!tag.trimmed().isEmpty())
            typed.push_back(tag.trimmed().toStdString());
    // Tags are the same when they fold to the same word, so retyping one in a form that folds
    // alike neither adds nor removes it, and the stored spelling stays.
    const auto among = [](const std::vector<std::string>& tags, const std::string& tag) {
        return std::any_of(tags.begin(), tags.end(), [&](const std::string& other) {
            return foldWord(other) == foldWord(tag);
        });
    };
    for (const std::string& tag : typed)
        if (!among(m_side.tags, tag))
            change.addTags.push_back(tag);
    for (const std::string& tag : m_side.tags)
        if (!among(typed, tag))
            change.removeTags.push_back(tag);
    return change;
}

void TaskEditor::accept() {
    if (save())
        QDialog::accept();
}

void TaskEditor::reject() {
    // A save that failed between Edit() and Post() can leave the row in editing. Escape comes
    // through here too, as QDialog routes it to reject().
    if (m_table.Editing())
        m_table.Cancel();
    QDialog::reject();
}

} // namespace kordemon::picker
