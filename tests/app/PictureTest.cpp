/*
 * Drives the picture field of a task form through its menus, toolbar and keys, and checks where
 * the bytes end up: the record buffer, the stored table, the view, a file or the clipboard. Tests
 * enter edit mode, choose an entry by designer name with a prepared answer in place of the file
 * dialog, and save. Error boxes gather in one shared list, so tests empty it between steps. Menu
 * commands write to the field directly, while the view keeps a pasted or cut picture to itself
 * until it loses the focus or the record is saved.
 */
#include "app/DBImage.h"
#include "app/DBMemo.h"
#include "app/PictureClipboard.h"
#include "app/PictureDialog.h"
#include "app/Unit1.h"
#include "pictures/PictureValue.h"
#include "store/Error.h"
#include "tests/app/FormFixture.h"
#include "tests/app/MenuPaths.h"
#include "tests/support/NamedRows.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <utility>
#include <vector>

namespace {

using kordemon::TDataSetState;

const QString notValid = QStringLiteral("Bitmap image is not valid.");
const QString keptText = QStringLiteral("kept on the clipboard");

// An opaque picture whose pixels all differ, so a shift, a flip or a lost channel shows.
QImage samplePicture(int width, int height, int blue) {
    QImage image(width, height, QImage::Format_RGB32);
    // Red steps by 50 along x and green by 70 along y. The largest picture here, 4 x 3, reaches
    // 150 and 140; from x = 6 or y = 4 on the values would pass 255 and wrap round.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 50, y * 70, blue));
    return image;
}

std::string bmpFileOf(const QImage& image) {
    return kordemon::encodeBmp(kordemon::fromQImage(image), 24);
}

QImage shownBy(const std::string& value) {
    return kordemon::toQImage(kordemon::decodePicture(value));
}

QClipboard& clipboard() {
    return *QGuiApplication::clipboard();
}

// The picture as this program pastes it.
QImage clipboardPicture() {
    const auto picture = kordemon::QtPictureClipboard().image();
    return picture ? kordemon::toQImage(*picture) : QImage();
}

// Reads width bytes, lowest first: 00 01 gives 0x0100. The cast to uint8_t comes before the
// widening because a signed char above 0x7F would otherwise fill the upper bits with ones. The
// caller keeps offset + width inside bytes, and width at most 4.
std::uint32_t littleEndian(const std::string& bytes, std::size_t offset, int width) {
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i)
        value |= std::uint32_t(std::uint8_t(bytes[offset + std::size_t(i)])) << (8 * i);
    return value;
}

// The opening of an icon file: a file the picture view cannot show.
const std::string iconBytes("\0\0\1\0\1\0\x10\x10\0\0\1\0\x20\0\x68\4\0\0\x16\0\0\0", 22);

// The picture dialog's name box.
QString nameBox(const QFileDialog& dialog) {
    // fileNameEdit is the object name Qt gives the box in its own dialog. The fallback text turns
    // a missing box into a failed comparison instead of a null dereference.
    const auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    return edit != nullptr ? edit->text() : QStringLiteral("<no name box>");
}

// A window on two tasks without pictures, in edit mode unless a test leaves it; the clipboard
// starts empty.
class PictureTest : public FormTest {
protected:
    void SetUp() override {
        writeTable({{"first", 1, 1}, {"second", 2, 2}});
        startForm();
        clipboard().clear();
    }

    void edit() {
        named<QToolButton>(*m_form, "ToolButton5")->click();
        ASSERT_EQ(m_form->Table1.State(), TDataSetState::dsEdit);
    }

    void save() {
        named<QToolButton>(*m_form, "ToolButton4")->click();
        ASSERT_EQ(m_form->Table1.State(), TDataSetState::dsBrowse);
    }

    // Goes through the real edit and save, so that the value reaches the stored record and not
    // just the buffer. The messages are dropped afterwards because saving can make the view report
    // a value it cannot show, and later checks should see just their own step.
    void storePicture(const std::string& value) {
        edit();
        m_form->Table1Dec.setAsString(value);
        save();
        m_boxes.errors.clear();
    }

    // An entry of the drop-down menu by its designer name, once the menu has opened.
    void choose(const char* entry) {
        opened(named<QMenu>(*m_form, "PopupMenu1"));
        auto* item = m_form->findChild<TMenuItem*>(QString::fromLatin1(entry));
        ASSERT_NE(item, nullptr) << entry;
        item->trigger();
    }

    // The runner stands in for the user's part of the dialog: it picks the path and confirms. It
    // runs later, when a command opens the dialog, so it captures path by value.
    void answerDialog(const QString& path) {
        m_form->OpenPictureDialog1.setRunner([path](QFileDialog& dialog) {
            dialog.selectFile(path);
            return true;
        });
    }

    QString writeFile(const char* name, const std::string& bytes) {
        const QString path = m_folder.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), qint64(bytes.size()));
        return path;
    }

    static std::string readFile(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return "<missing>";
        return file.readAll().toStdString();
    }

    std::string value() const { return m_form->Table1Dec.AsString(); }
    const QImage& shown() const { return named<TDBImage>(*m_form, "DBImage2")->picture(); }
    TDBImage* view() const { return named<TDBImage>(*m_form, "DBImage2"); }

    // Sends the event straight to the view, which handles it before sendEvent returns; the real
    // focus does not move. A picture pasted or cut in the view goes to the field at this point.
    void leaveView() {
        QFocusEvent focusOut(QEvent::FocusOut);
        QCoreApplication::sendEvent(view(), &focusOut);
    }

    const QImage pictureA = samplePicture(3, 2, 10);
    const QImage pictureB = samplePicture(4, 3, 200);
    // Must stay below pictureA: members are initialised in the order of their declaration, and
    // this one encodes that picture.
    const std::string bmpA = bmpFileOf(pictureA);
};

TEST_F(PictureTest, InsertCommandsOutsideEditingDoNothing) {
    clipboard().setImage(pictureB);
    // Browse mode is reached in two ways: untouched since the start, and from edit mode by
    // N31Click, which ends the edit itself. The second would show up a command that remembers the
    // pressed edit button instead of asking for the table's state.
    const std::vector<std::pair<const char*, std::function<void()>>> situations{
        {"browse mode", [] {}},
        {"edit mode after a classification command",
         [this] {
             named<QToolButton>(*m_form, "ToolButton5")->click();
             m_form->N31Click();
         }},
    };
    for (const auto& [situation, reach] : situations) {
        SCOPED_TRACE(situation);
        reach();
        ASSERT_EQ(m_form->Table1.State(), TDataSetState::dsBrowse);
        choose("N194");
        choose("N195");
        EXPECT_TRUE(m_boxes.messages.isEmpty());
        EXPECT_TRUE(m_boxes.errors.isEmpty()) << m_boxes.errors.join('\n').toStdString();
        EXPECT_EQ(m_form->Table1.State(), TDataSetState::dsBrowse);
        EXPECT_TRUE(m_form->Table1Dec.IsNull());
    }
}

// The bytes always reach the record; what the view cannot show it reports and shows empty.
TEST_F(PictureTest, InsertFromFileTakesTheBytesAndTheViewShowsWhatItCan) {
    struct Case {
        const char* file;
        std::string bytes;
        QImage shown;
        QStringList errors;
    };
    // Three ways to end with an empty view: an empty value is no error; the icon does not begin
    // with BM and is reported as invalid; short.bmp has the BM mark but its 6 bytes break off
    // inside the 14-byte file header, so the reader runs out of data and reports that instead.
    const std::vector<Case> cases{
        {"picture.bmp", bmpA, pictureA, {}},
        {"empty.bmp", "", QImage(), {}},
        {"icon.ico", iconBytes, QImage(), {notValid}},
        {"short.bmp", std::string("BM\x10\0\0\0", 6), QImage(), {"Stream read error."}},
    };
    edit();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        m_boxes.errors.clear();
        answerDialog(writeFile(c.file, c.bytes));
        choose("N194");
        EXPECT_EQ(value(), c.bytes);
        EXPECT_EQ(shown(), c.shown);
        EXPECT_EQ(m_boxes.errors, c.errors);
        EXPECT_EQ(m_form->Table1.State(), TDataSetState::dsEdit);
    }
    // The last case left one message in the list. Enter makes the view try the same short value
    // again, which adds the second.
    QTest::keyClick(view(), Qt::Key_Return);
    EXPECT_EQ(m_boxes.errors.size(), 2) << "Enter loads a value the view failed to load again";
    EXPECT_TRUE(m_boxes.messages.isEmpty());
}

TEST_F(PictureTest, IconKeepsItsBytesWhenSaved) {
    edit();
    answerDialog(writeFile("icon.ico", iconBytes));
    choose("N194");
    // The failure to show the icon does not block the save. The view loads the value again when
    // the record is saved, hence the second identical message.
    save();
    EXPECT_EQ(storedPicture(1), iconBytes);
    EXPECT_EQ(m_boxes.errors, QStringList({notValid, notValid})) << "at insert and at save";
}

TEST_F(PictureTest, UnreadableFileLeavesThePictureAlone) {
    storePicture(bmpA);
    edit();
    const QString missing = m_folder.filePath(QStringLiteral("missing.bmp"));
    answerDialog(missing);
    choose("N194");
    EXPECT_EQ(
        m_boxes.errors,
        QStringList{
            QStringLiteral("Cannot open file \"%1\". No such file or directory.").arg(missing)});
    EXPECT_EQ(value(), bmpA);
    EXPECT_EQ(shown(), pictureA);
}

TEST_F(PictureTest, InsertedBmpIsSavedAndCopiedToFileByteForByte) {
    edit();
    answerDialog(writeFile("source.bmp", bmpA));
    choose("N194");
    EXPECT_TRUE(storedPicture(1).empty()) << "the record buffer only, until saved";
    save();
    EXPECT_EQ(storedPicture(1), bmpA);
    const QString target = m_folder.filePath(QStringLiteral("copy.bmp"));
    answerDialog(target);
    choose("N196");
    EXPECT_EQ(readFile(target), bmpA);
    EXPECT_TRUE(m_boxes.errors.isEmpty()) << m_boxes.errors.join('\n').toStdString();
}

TEST_F(PictureTest, CopyToFileFailures) {
    storePicture(bmpA);
    const QString cancelled = m_folder.filePath(QStringLiteral("cancelled.bmp"));
    // Selects a name and then returns false, as a cancelled dialog does: the name left in the
    // dialog must not be taken for a confirmed one.
    m_form->OpenPictureDialog1.setRunner([cancelled](QFileDialog& dialog) {
        dialog.selectFile(cancelled);
        return false;
    });
    choose("N196");
    EXPECT_FALSE(QFile::exists(cancelled));
    EXPECT_TRUE(m_boxes.messages.isEmpty());
    EXPECT_TRUE(m_boxes.errors.isEmpty());

    const QString noFolder = m_folder.filePath(QStringLiteral("no folder/copy.bmp"));
    answerDialog(noFolder);
    choose("N196");
    EXPECT_EQ(
        m_boxes.errors,
        QStringList{
            QStringLiteral("Cannot create file \"%1\". No such file or directory.").arg(noFolder)});
}

// "Скопировать в файл" with the real desktop trash, in a home of the test's own: the home and
// the chosen file are on one device, so the trash is the home one, $XDG_DATA_HOME/Trash. Without
// a data home there is no trash to use, and the file is replaced as it always was.
struct TrashRow {
    const char* name;
    bool dataHomeExists;
    bool fileExists;
    bool trashed;
};

void PrintTo(const TrashRow& row, std::ostream* out) {
    *out << row.name;
}

class CopyToFileTrashTest : public PictureTest, public ::testing::WithParamInterface<TrashRow> {
protected:
    QString trashFolder(const char* part) const {
        return m_folder.filePath(QStringLiteral("home/.local/share/Trash/") +
                                 QString::fromLatin1(part));
    }
    static QStringList entriesOf(const QString& folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    // Both variables are set while the fixture is built: after the base classes, so m_folder has
    // its path, and before SetUp, so the form starts with them. Setting them in a test body would
    // come after startForm.
    ScopedVariable m_home{"HOME", m_folder.filePath(QStringLiteral("home"))};
    ScopedVariable m_trashHome{"XDG_DATA_HOME",
                               m_folder.filePath(QStringLiteral("home/.local/share"))};
};

TEST_P(CopyToFileTrashTest, ReplacedFileGoesToTheDesktopTrash) {
    const TrashRow& row = GetParam();
    const QString home = m_folder.filePath(row.dataHomeExists ? QStringLiteral("home/.local/share")
                                                              : QStringLiteral("home"));
    // mkpath creates missing parents too. In the row without a data home it makes home alone, so
    // home/.local/share stays absent while HOME still points to a real folder.
    ASSERT_TRUE(QDir().mkpath(home));
    storePicture(bmpA);
    const QString target = m_folder.filePath(QStringLiteral("copy.bmp"));
    if (row.fileExists)
        writeFile("copy.bmp", "old content");
    answerDialog(target);
    choose("N196");

    EXPECT_TRUE(m_boxes.errors.isEmpty()) << m_boxes.errors.join('\n').toStdString();
    EXPECT_EQ(readFile(target), bmpA);
    const QStringList trashed = entriesOf(trashFolder("files"));
    if (!row.trashed) {
        EXPECT_TRUE(trashed.isEmpty()) << trashed.join(' ').toStdString();
        EXPECT_FALSE(QFile::exists(m_folder.filePath(QStringLiteral("files"))))
            << "no trash in the working folder";
        return;
    }
    // Fatal, because front() below needs an entry. The name is read from the folder rather than
    // assumed, and the info file must carry the same name plus .trashinfo.
    ASSERT_EQ(trashed.size(), 1);
    EXPECT_EQ(readFile(trashFolder("files") + '/' + trashed.front()), "old content");
    EXPECT_EQ(entriesOf(trashFolder("info")),
              QStringList{trashed.front() + QStringLiteral(".trashinfo")});
    const std::string info =
        readFile(trashFolder("info") + '/' + trashed.front() + QStringLiteral(".trashinfo"));
    // The info file records where the trashed file came from, percent-encoded. The slashes are
    // left out of the encoding, so the line matches the absolute path of copy.bmp, and the newline
    // in the search keeps a longer path from matching.
    EXPECT_NE(info.find("Path=" + QUrl::toPercentEncoding(target, "/").toStdString() + '\n'),
              std::string::npos)
        << info;
}

INSTANTIATE_TEST_SUITE_P(Trash, CopyToFileTrashTest,
                         ::testing::Values(TrashRow{"ReplacedFile", true, true, true},
                                           TrashRow{"NewFile", true, false, false},
                                           TrashRow{"NoDataHome", false, true, false}),
                         kordemon::testing::RowName());

TEST_F(PictureTest, InsertFromClipboardStoresAPlainBmpThatCopiesBackEqual) {
    clipboard().setText(keptText);
    edit();
    choose("N195");
    EXPECT_EQ(m_boxes.errors, QStringList{QStringLiteral("Unsupported clipboard format.")});
    EXPECT_TRUE(m_form->Table1Dec.IsNull());

    m_boxes.errors.clear();
    clipboard().setImage(pictureB);
    choose("N195");
    const std::string stored = value();
    EXPECT_EQ(stored.substr(0, 2), "BM");
    // The command stores a bare BMP, in contrast to a paste in the view, which puts the graphic
    // header in front. That is what lets N197 below copy the same value back, since it decodes
    // from the first byte.
    EXPECT_FALSE(kordemon::hasGraphicHeader(stored));
    EXPECT_EQ(shownBy(stored), pictureB);
    EXPECT_EQ(shown(), pictureB);
    save();
    EXPECT_EQ(storedPicture(1), stored);

    // Without this the picture set above would still be there, and the comparison would pass even
    // if N197 did nothing.
    clipboard().clear();
    choose("N197");
    EXPECT_EQ(clipboardPicture(), pictureB);
    EXPECT_TRUE(m_boxes.errors.isEmpty()) << m_boxes.errors.join('\n').toStdString();
}

// Other programs get the picture in exactly the formats encoded off the window's thread; Qt's
// on-request conversions (every other image type) are never offered.
TEST_F(PictureTest, CopiedPictureIsOfferedAsReadyBmpAndPng) {
    edit();
    m_form->Table1Dec.setAsString(bmpA);
    choose("N197");
    const QMimeData* data = clipboard().mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_FALSE(data->hasFormat(QStringLiteral("image/jpeg")));
    // The encoding runs on another thread, so the two formats arrive some time after the command;
    // the wait keeps processing events for up to 10 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(data->formats().size(), 2, 10000);
    EXPECT_EQ(data->formats(),
              (QStringList{QStringLiteral("image/png"), QStringLiteral("image/bmp")}));
    // QImage equality also compares the pixel format, and the PNG reader may choose another one,
    // so the image is brought to RGB32 first.
    EXPECT_EQ(QImage::fromData(data->data(QStringLiteral("image/png")), "png")
                  .convertToFormat(QImage::Format_RGB32),
              pictureA);
    const QByteArray bmp = data->data(QStringLiteral("image/bmp"));
    EXPECT_EQ(shownBy(bmp.toStdString()), pictureA);
    EXPECT_TRUE(m_boxes.errors.isEmpty()) << m_boxes.errors.join('\n').toStdString();
}

TEST_F(PictureTest, CopyToClipboardDecodesFromTheFirstByte) {
    struct Case {
        const char* name;
        std::string value;
        QStringList errors;
        QImage picture;
        QString text;
    };
    // A refused value leaves the clipboard alone, so the text stays; an empty one clears it
    // without a message. The headed BMP is refused although the view can show such a value: its
    // header comes first, so the bytes do not begin with BM.
    const std::vector<Case> cases{
        {"plain BMP", bmpA, {}, pictureA, QString()},
        {"headed BMP", kordemon::withGraphicHeader(bmpA), {notValid}, QImage(), keptText},
        {"icon", iconBytes, {notValid}, QImage(), keptText},
        {"empty", "", {}, QImage(), QString()},
    };
    edit();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_form->Table1Dec.setAsString(c.value);
        m_boxes.errors.clear();
        clipboard().setText(keptText);
        choose("N197");
        EXPECT_EQ(m_boxes.errors, c.errors);
        EXPECT_EQ(clipboardPicture(), c.picture);
        EXPECT_EQ(clipboard().text(), c.text);
    }

    m_form->Table1.Close();
    clipboard().setText(keptText);
    choose("N197");
    EXPECT_EQ(clipboard().text(), QString()) << "a closed table reads as no picture";
    EXPECT_TRUE(m_boxes.errors.isEmpty()) << m_boxes.errors.join('\n').toStdString();
}

TEST_F(PictureTest, PastedPictureIsSavedWithTheGraphicHeader) {
    edit();
    clipboard().setImage(pictureB);
    QTest::keyClick(view(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(shown(), pictureB);
    EXPECT_TRUE(m_form->Table1Dec.IsNull()) << "the commands see the previous value until saved";
    save();

    const std::string stored = storedPicture(1);
    // Must be fatal: the reads below and the unsigned subtraction of the header size need at least
    // that many bytes.
    ASSERT_GE(stored.size(), kordemon::graphicHeaderSize);
    EXPECT_EQ(littleEndian(stored, 0, 2), 1u);
    EXPECT_EQ(littleEndian(stored, 2, 2), 0x0100u);
    EXPECT_EQ(littleEndian(stored, 4, 4), stored.size() - kordemon::graphicHeaderSize);
    EXPECT_EQ(shownBy(stored), pictureB);
    EXPECT_EQ(shown(), pictureB);

    // The file command copies the field as it stands, header included. The same value is then
    // refused by N197 but shown again after N194, so the header travels through a file and back
    // unchanged.
    const QString file = m_folder.filePath(QStringLiteral("pasted.bmp"));
    answerDialog(file);
    choose("N196");
    EXPECT_EQ(readFile(file), stored);

    clipboard().setText(keptText);
    choose("N197");
    EXPECT_EQ(m_boxes.errors, QStringList{notValid});
    EXPECT_EQ(clipboard().text(), keptText);

    m_boxes.errors.clear();
    edit();
    answerDialog(file);
    choose("N194");
    EXPECT_EQ(value(), stored);
    EXPECT_EQ(shown(), pictureB);
    EXPECT_TRUE(m_boxes.errors.isEmpty()) << m_boxes.errors.join('\n').toStdString();
}

// Each case starts in edit mode on a record holding picture A and ends when the view loses the
// focus; then the field, the view and the clipboard are compared.
TEST_F(PictureTest, ViewKeysReachTheFieldWhenTheViewIsLeft) {
    using Keys = std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>;
    struct Case {
        const char* name;
        bool pictureOnClipboard;
        Keys keys;
        // Whether the field ends up with the graphic header. Just the two pastes that are kept
        // have it; Esc brings back the stored plain BMP, and a cut or copy adds none.
        bool headed;
        QImage value;
        QImage shown;
        QImage clipboard;
    };
    const auto control = Qt::ControlModifier;
    const auto shift = Qt::ShiftModifier;
    // Esc undoes the change in the view but not on the clipboard: after Ctrl+X, Esc the field is
    // picture A again and the clipboard holds it too. Rows without a picture on the clipboard
    // start from text, so a picture found at the end was put there by the keys.
    const std::vector<Case> cases{
        {"Ctrl+V", true, {{Qt::Key_V, control}}, true, pictureB, pictureB, pictureB},
        {"Shift+Insert", true, {{Qt::Key_Insert, shift}}, true, pictureB, pictureB, pictureB},
        {"Shift+Insert without a picture",
         false,
         {{Qt::Key_Insert, shift}},
         false,
         pictureA,
         pictureA,
         QImage()},
        {"Ctrl+V, Esc",
         true,
         {{Qt::Key_V, control}, {Qt::Key_Escape, {}}},
         false,
         pictureA,
         pictureA,
         pictureB},
        {"Ctrl+X", false, {{Qt::Key_X, control}}, false, QImage(), QImage(), pictureA},
        {"Shift+Delete", false, {{Qt::Key_Delete, shift}}, false, QImage(), QImage(), pictureA},
        {"Ctrl+X, Esc",
         false,
         {{Qt::Key_X, control}, {Qt::Key_Escape, {}}},
         false,
         pictureA,
         pictureA,
         pictureA},
        {"Ctrl+C", false, {{Qt::Key_C, control}}, false, pictureA, pictureA, pictureA},
        {"Ctrl+Insert", false, {{Qt::Key_Insert, control}}, false, pictureA, pictureA, pictureA},
    };
    storePicture(bmpA);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        edit();
        if (c.pictureOnClipboard)
            clipboard().setImage(pictureB);
        else
            clipboard().setText(keptText);
        for (const auto& [key, modifiers] : c.keys)
            QTest::keyClick(view(), key, modifiers);
        leaveView();
        EXPECT_EQ(kordemon::hasGraphicHeader(value()), c.headed);
        EXPECT_EQ(shownBy(value()), c.value);
        EXPECT_EQ(shown(), c.shown);
        EXPECT_EQ(clipboardPicture(), c.clipboard);
        // Gives up the edit, so that the stored record still holds picture A and the next case
        // starts from it; saving here would carry one case's result into the next.
        named<QToolButton>(*m_form, "ToolButton6")->click();
    }
    EXPECT_TRUE(m_boxes.errors.isEmpty()) << m_boxes.errors.join('\n').toStdString();
}

TEST_F(PictureTest, PasteStartsTheEditAndACommandWritingTheFieldDropsIt) {
    named<QToolButton>(*m_form, "ToolButton5")->click();
    m_form->N31Click();
    ASSERT_EQ(m_form->Table1.State(), TDataSetState::dsBrowse);
    clipboard().setImage(pictureB);
    // N31Click has ended the edit, so this paste finds the table in browse mode and has to start a
    // new edit. The insert commands of the menu do not do that.
    QTest::keyClick(view(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(m_form->Table1.State(), TDataSetState::dsEdit);
    EXPECT_EQ(shown(), pictureB);

    answerDialog(writeFile("a.bmp", bmpA));
    choose("N194");
    EXPECT_EQ(shown(), pictureA);
    // If the paste were still pending in the view, leaving it now would write picture B over the
    // file's bytes. The stored value below shows that the command discarded it.
    leaveView();
    save();
    EXPECT_EQ(storedPicture(1), bmpA);
}

TEST_F(PictureTest, ViewDrawsThePictureFromTheTopLeftCorner) {
    storePicture(bmpA);
    const QImage drawn = view()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The view must be larger than the picture, or the pixels probed below would lie outside the
    // image: (3, 0) just right of the 3 x 2 picture, (0, 2) just below it, and the far corner.
    // They must show the background, so the picture is neither stretched nor repeated.
    ASSERT_GT(drawn.width(), pictureA.width());
    ASSERT_GT(drawn.height(), pictureA.height());
    EXPECT_EQ(drawn.copy(0, 0, pictureA.width(), pictureA.height()), pictureA);
    const QRgb base = view()->palette().color(QPalette::Base).rgba();
    EXPECT_EQ(drawn.pixel(pictureA.width(), 0), base);
    EXPECT_EQ(drawn.pixel(0, pictureA.height()), base);
    EXPECT_EQ(drawn.pixel(drawn.width() - 1, drawn.height() - 1), base);
}

enum class PictureCommand { InsertFromFile, InsertFromClipboard, CopyToFile, CopyToClipboard };

// A picture entry as the user reaches it: in the drop-down menu under "Изображение", or in the
// picture view's own menu.
struct PictureEntry {
    const char* name;
    bool viewMenu;
    const char* caption;
    PictureCommand command;
};

void PrintTo(const PictureEntry& entry, std::ostream* out) {
    *out << entry.name;
}

const PictureEntry pictureEntries[] = {
    {"DropDownInsertFromFile", false, "Вставить из файла", PictureCommand::InsertFromFile},
    {"DropDownInsertFromClipboard", false, "Вставить из буфера",
     PictureCommand::InsertFromClipboard},
    {"DropDownCopyToFile", false, "Скопировать в файл", PictureCommand::CopyToFile},
    {"DropDownCopyToClipboard", false, "Скопировать в буфер", PictureCommand::CopyToClipboard},
    {"ViewInsertFromFile", true, "Вставить из файла", PictureCommand::InsertFromFile},
    {"ViewInsertFromClipboard", true, "Вставить из буфера", PictureCommand::InsertFromClipboard},
    {"ViewCopyToFile", true, "Скопировать в файл", PictureCommand::CopyToFile},
    {"ViewCopyToClipboard", true, "Скопировать в буфер", PictureCommand::CopyToClipboard},
};

class PictureEntryTest : public PictureTest, public ::testing::WithParamInterface<PictureEntry> {
protected:
    // The picture view takes clicks only while the task is being edited.
    void editToReachTheView() {
        // The drop-down rows are left in browse mode, so the copy commands are also checked with
        // no edit under way.
        if (GetParam().viewMenu)
            edit();
    }

    // As the user does: a click on the entry, in the drop-down menu or in the menu that a right
    // click on the picture opens.
    void trigger() {
        const PictureEntry& entry = GetParam();
        const QString caption = QString::fromUtf8(entry.caption);
        QMenu* menu = named<QMenu>(*m_form, "PopupMenu1");
        QStringList path{QStringLiteral("Изображение"), caption};
        if (entry.viewMenu) {
            const QPoint inside(5, 5);
            QContextMenuEvent rightClick(QContextMenuEvent::Mouse, inside,
                                         view()->mapToGlobal(inside));
            // Handled before sendEvent returns, so the view's menu must be a popup that does not
            // wait for a choice: the next line finds it still open.
            QCoreApplication::sendEvent(view(), &rightClick);
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr) << "a right click on the picture opens its menu";
            path = QStringList{caption};
        }
        TMenuItem* item = entryAt(menu, path);
        ASSERT_NE(item, nullptr) << entry.caption;
        menu->close();
        item->trigger();
    }
};

// Both menus' entries do what their captions say.
TEST_P(PictureEntryTest, DoesWhatItsCaptionSays) {
    const QString file = m_folder.filePath(QStringLiteral("picture.bmp"));
    switch (GetParam().command) {
    case PictureCommand::InsertFromFile:
        edit();
        answerDialog(writeFile("picture.bmp", bmpA));
        trigger();
        EXPECT_EQ(value(), bmpA);
        EXPECT_EQ(shown(), pictureA);
        break;
    case PictureCommand::InsertFromClipboard:
        edit();
        clipboard().setImage(pictureB);
        trigger();
        EXPECT_EQ(shownBy(value()), pictureB);
        EXPECT_EQ(shown(), pictureB);
        break;
    case PictureCommand::CopyToFile:
        storePicture(bmpA);
        editToReachTheView();
        answerDialog(file);
        trigger();
        EXPECT_EQ(readFile(file), bmpA);
        break;
    case PictureCommand::CopyToClipboard:
        storePicture(bmpA);
        editToReachTheView();
        clipboard().setText(keptText);
        trigger();
        EXPECT_EQ(clipboardPicture(), pictureA);
        break;
    }
    EXPECT_TRUE(m_boxes.errors.isEmpty()) << m_boxes.errors.join('\n').toStdString();
    EXPECT_TRUE(m_boxes.messages.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Menus, PictureEntryTest, ::testing::ValuesIn(pictureEntries),
                         kordemon::testing::RowName());

TEST_F(PictureTest, PaintProgramStartsFromTheProgramFolderAndLeavesTheRoot) {
    choose("N3");
    EXPECT_EQ(m_processHost.calls,
              (std::vector<std::string>{"chdir /usr/bin", "start /found/kolourpaint", "chdir /"}));
    EXPECT_TRUE(m_boxes.errors.isEmpty());
}

TEST(PictureDialogTest, IsQtsOwnDialogWithTheFiveFileTypes) {
    kordemon::TOpenPictureDialog pictureDialog(nullptr);
    // Set by the runner, because its expectations count for nothing if it is not called; the check
    // after execute() catches that.
    bool shown = false;
    pictureDialog.setRunner([&shown](QFileDialog& dialog) {
        shown = true;
        EXPECT_EQ(dialog.nameFilters(), QStringList({
                                            "All (*.bmp;*.ico;*.emf;*.wmf)",
                                            "Bitmaps (*.bmp)",
                                            "Icons (*.ico)",
                                            "Enhanced Metafiles (*.emf)",
                                            "Metafiles (*.wmf)",
                                        }));
        EXPECT_EQ(dialog.selectedNameFilter(), dialog.nameFilters().constFirst());
        EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
        // AnyFile lets a name through that does not exist yet, which copying to a new file needs.
        // With no default suffix the name is used as typed.
        EXPECT_EQ(dialog.fileMode(), QFileDialog::AnyFile);
        EXPECT_EQ(dialog.defaultSuffix(), QString());
        EXPECT_EQ(nameBox(dialog), QString());
        return false;
    });
    EXPECT_EQ(pictureDialog.execute(), std::nullopt);
    EXPECT_TRUE(shown);
}

TEST_F(PictureTest, DialogOffersTheNameConfirmedLastByEitherCommand) {
    const QString source = writeFile("source.bmp", bmpA);
    edit();
    answerDialog(source);
    choose("N194");
    save();

    const QString target = writeFile("copy", "old content");
    m_form->OpenPictureDialog1.setRunner([&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.selectedFiles(), QStringList{source});
        EXPECT_EQ(dialog.directory().absolutePath(), m_folder.path());
        dialog.selectFile(target);
        return true;
    });
    choose("N196");
    EXPECT_EQ(readFile(target), bmpA) << "overwritten, no extension added";
    EXPECT_FALSE(QFile::exists(target + QStringLiteral(".bmp")));

    QStringList offered;
    // Cancelled on purpose: what matters is the name offered, which is now the one confirmed in
    // the copy command, although this is the insert command.
    m_form->OpenPictureDialog1.setRunner([&offered](QFileDialog& dialog) {
        offered = dialog.selectedFiles();
        return false;
    });
    edit();
    choose("N194");
    EXPECT_EQ(offered, QStringList{target});
    EXPECT_TRUE(m_boxes.errors.isEmpty()) << m_boxes.errors.join('\n').toStdString();
}

// The checksum PNG puts after each chunk. For each bit, 0 - (crc & 1) is either zero or all ones,
// so the polynomial is mixed in just when the bit shifted out is 1. The start value and the final
// inversion are part of the format; IEND without data gives 0xAE426082.
std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

// Highest byte first, as PNG stores numbers: 100000 is 0x000186A0 and becomes 00 01 86 A0.
std::string bigEndian(std::uint32_t value) {
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

// The length counts the data alone, while the checksum covers type and data. With a wrong checksum
// a reader could drop the file as damaged before it acts on the size.
std::string pngChunk(const std::string& type, const std::string& data) {
    return bigEndian(std::uint32_t(data.size())) + type + data + bigEndian(crc32(type + data));
}

// A well-formed PNG that claims 100000 x 100000 pixels.
std::string hugePng() {
    // At 4 bytes a pixel the claim amounts to 40,000,000,000 bytes, while the whole file is 65
    // bytes long. The image data is an empty compressed stream, so the size in this header is the
    // one thing that could make a reader reserve memory.
    const std::string header =
        bigEndian(100000) + bigEndian(100000) + std::string("\x08\x06\0\0\0", 5);
    return std::string("\x89PNG\r\n\x1A\n", 8) + pngChunk("IHDR", header) +
           pngChunk("IDAT", std::string("\x78\x9C\x03\0\0\0\0\x01", 8)) + pngChunk("IEND", "");
}

// A 126-byte BMP that claims 16,121,604 x 9 pixels at 32 bits.
std::string forgedBmp() {
    std::string bytes = "BM" + std::string(124, '\0');
    const auto put = [&bytes](std::size_t offset, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[offset + std::size_t(i)] = char(value >> (8 * i));
    };
    put(2, 126);
    // The pixel data begins at 54, after a 14-byte file header and a 40-byte info header, which
    // leaves 126 - 54 = 72 bytes. The claimed size needs 16,121,604 x 9 x 4 = 580,377,744, well
    // past the 200 MB the memory check allows.
    put(10, 54);
    put(14, 40);
    put(18, 16121604);
    put(22, 9);
    bytes[26] = 1;
    bytes[28] = 32;
    return bytes;
}

// The highest resident size the process has had, in kilobytes on Linux. It does not fall when
// memory is freed, so the difference between two calls shows even memory that was used briefly.
long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST_F(PictureTest, HostileClipboardContentIsRefusedWithoutGrowingMemory) {
    storePicture(bmpFileOf(samplePicture(3, 2, 9)));
    const std::string kept = value();
    struct Case {
        const char* name;
        const char* format;
        std::string bytes;
    };
    const std::vector<Case> cases{
        {"png of 100000 x 100000", "application/x-qt-image", hugePng()},
        {"forged 126-byte bmp", "application/x-qt-image", forgedBmp()},
        {"50 MB of text", "text/plain", std::string(50 << 20, 'x')},
    };
    // Taken once the cases exist, so the 50 MB text itself is already counted. The limit at the
    // end leaves room for copies of it, but not for a filled buffer of the size either image
    // claims.
    const long before = peakKilobytes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* data = new QMimeData;
        data->setData(QString::fromLatin1(c.format), QByteArray::fromStdString(c.bytes));
        clipboard().setMimeData(data);
        edit();
        choose("N195");
        EXPECT_EQ(m_boxes.errors, QStringList{QStringLiteral("Unsupported clipboard format.")});
        m_boxes.errors.clear();
        view()->setFocus();
        QTest::keyClick(view(), Qt::Key_V, Qt::ControlModifier);
        // Moving the focus away hands over whatever the view may have taken from the clipboard,
        // and the save then stores it; an unchanged value shows that the paste took nothing
        // either.
        named<TDBMemo>(*m_form, "DBMemo1")->setFocus();
        save();
        EXPECT_EQ(value(), kept);
    }
    EXPECT_LT(peakKilobytes() - before, 200 * 1024) << "the clipboard's claims cost no memory";
}

// A clipboard owner that answers only after a while, through Qt: with what it offers and the
// image, or, as Qt reports an owner that never answered, with nothing at all.
class LateOwner : public QMimeData {
public:
    explicit LateOwner(QImage image,
                       std::chrono::milliseconds delay = std::chrono::milliseconds(60))
        : m_image(std::move(image))
        , m_delay(delay) {}

    // With an image the formats come at once and the wait falls in retrieveData. Without one the
    // wait is here and ends in an empty list, which is what a reader sees of an owner that stayed
    // silent.
    QStringList formats() const override {
        if (!m_image.isNull())
            return {QStringLiteral("application/x-qt-image")};
        std::this_thread::sleep_for(m_delay);
        return {};
    }

protected:
    QVariant retrieveData(const QString&, QMetaType) const override {
        std::this_thread::sleep_for(m_delay);
        return m_image;
    }

private:
    QImage m_image;
    std::chrono::milliseconds m_delay;
};

TEST(QtPictureClipboardTest, AnOwnerThatDoesNotAnswerInTimeCannotBeOpened) {
    // The owners below take 60 ms by default, three times the 20 ms given to this reader. Being
    // late is not enough for the error: the empty answer after 60 ms throws, the picture after the
    // same 60 ms is accepted.
    kordemon::QtPictureClipboard clipboard(std::chrono::milliseconds(20));
    QGuiApplication::clipboard()->setMimeData(new LateOwner({}));
    try {
        clipboard.image();
        ADD_FAILURE() << "no error";
    } catch (const kordemon::Error& error) {
        EXPECT_STREQ(error.what(), "Cannot open clipboard");
    }

    QImage picture(3, 2, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    QGuiApplication::clipboard()->setMimeData(new LateOwner(picture));
    const auto late = clipboard.image();
    ASSERT_TRUE(late.has_value()) << "a late answer with a picture still counts";
    EXPECT_EQ(late->width, 3);

    // The same empty answer after 60 ms, but to a reader with the default time, which must be
    // longer than that for this to hold: it means no bitmap, not an error.
    QGuiApplication::clipboard()->setMimeData(new LateOwner({}));
    EXPECT_FALSE(kordemon::QtPictureClipboard().image().has_value())
        << "within the owner's time an empty answer is no bitmap";
}

TEST_F(PictureTest, PastingFromAnOwnerThatDoesNotAnswerIsReported) {
    // Tied to the program's own constant, so the owner is 100 ms too late whatever that time is
    // set to. The view reports the failure and the field stays null.
    clipboard().setMimeData(new LateOwner({}, kordemon::QtPictureClipboard::ownerAnswerTime +
                                                  std::chrono::milliseconds(100)));
    edit();
    QTest::keyClick(view(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(m_boxes.errors, QStringList{QStringLiteral("Cannot open clipboard.")});
    EXPECT_TRUE(m_form->Table1Dec.IsNull());
}

} // namespace
