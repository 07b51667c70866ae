#include "sheets/SheetLayout.h"

#include "formulas/FormulaLayout.h"
#include "formulas/FormulaText.h"
#include "formulas/MathMl.h"

#include "pictures/PictureValue.h"
#include "sheets/OdtPackage.h"
#include "sheets/SheetError.h"
#include "sheets/SheetPictures.h"
#include "sheets/SheetsTexts.h"
#include "store/Error.h"
#include "store/NamedFile.h"
#include "store/TextCodec.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFile>
#include <QFontDatabase>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace kordemon::sheets {

namespace {

const QString fontFamily = QStringLiteral("DejaVu Serif");
constexpr qreal bodyPoints = 12;
constexpr qreal titlePoints = 16;
constexpr qreal variantPoints = 13;
constexpr qreal pupilLinePoints = 11;
constexpr qreal pageNumberPoints = 10;
constexpr qreal taskGapPoints = 9;
constexpr qreal pointsPerInch = 72;
constexpr qreal formatPixelsPerInch = 96; // also the size pictures were drawn for
constexpr qreal mmPerInch = 25.4;

// A4 with the margins a printed school sheet usually has, in the PDF and the ODT alike; in both
// the page number takes the foot of the text area. The ODT's text height is a little under what
// Writer leaves above its footer, whose height follows its font.
const QSizeF a4Mm(210, 297);
const QMarginsF pageMargins(20, 15, 20, 12); // millimetres
constexpr qreal odtTextWidthMm = 170;
constexpr qreal odtTextHeightMm = 257;
constexpr std::size_t copyChunk = 1 << 20;
constexpr qreal tallestPictureShare = 0.75; // of the text height, so a task keeps its wording

// A document's text area in its own units (its paint device's pixels). Qt reads the lengths in
// text formats (margins, picture sizes) as pixels at 96 per inch and scales them to the device.
struct Units {
    qreal dotsPerInch;
    qreal textWidth;
    qreal textHeight;

    // The picture at its own size, scaled down (never up) to the text width and to a share of
    // the text height, in format pixels.
    QSizeF pictureSize(QSize pixels) const {
        if (pixels.isEmpty())
            return QSizeF();
        const qreal toFormat = formatPixelsPerInch / dotsPerInch;
        const qreal scale =
            std::min({qreal(1), textWidth * toFormat / pixels.width(),
                      tallestPictureShare * textHeight * toFormat / pixels.height()});
        return QSizeF(pixels.width() * scale, pixels.height() * scale);
    }
};

qreal formatLength(qreal points) {
    return points * formatPixelsPerInch / pointsPerInch;
}

QTextCharFormat textFormat(qreal points, bool bold) {
    QTextCharFormat format;
    format.setFontFamilies({fontFamily});
    // Qt's ODF writer still looks for the family under its old property, else writes "Sans".
    format.setProperty(QTextFormat::OldFontFamily, fontFamily);
    format.setFontPointSize(points);
    format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    return format;
}

// The first block of a document takes the format; later ones start a block.
void startBlock(QTextCursor& cursor, const QTextBlockFormat& format, const QTextCharFormat& text) {
    if (cursor.document()->isEmpty()) {
        cursor.setBlockFormat(format);
        cursor.setBlockCharFormat(text);
        cursor.setCharFormat(text);
    } else {
        cursor.insertBlock(format, text);
    }
}

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The title with the class beside it, when the sheet is for one.
QString titleLine(const SheetPlan& plan) {
    const QString className = plan.className.trimmed();
    if (className.isEmpty())
        return plan.title;
    return fromUtf8(
        texts::fill(texts::titleWithClass, {plan.title.toStdString(), className.toStdString()}));
}

void appendHeader(QTextCursor& cursor, const SheetPlan& plan, int variant, bool newPage) {
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    if (newPage)
        centred.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    startBlock(cursor, centred, textFormat(titlePoints, true));
    cursor.insertText(titleLine(plan));
    centred.setPageBreakPolicy(QTextFormat::PageBreak_Auto);
    if (plan.numberedVariants) {
        centred.setTopMargin(formatLength(4));
        startBlock(cursor, centred, textFormat(variantPoints, true));
        cursor.insertText(
            QString::fromUtf8(texts::fill(texts::variantTitle, {std::to_string(variant + 1)})));
    }
    QTextBlockFormat pupil;
    pupil.setTopMargin(formatLength(14));
    pupil.setBottomMargin(formatLength(10));
    startBlock(cursor, pupil, textFormat(pupilLinePoints, false));
    cursor.insertText(
        QString::fromUtf8(texts::pupilLine.data(), qsizetype(texts::pupilLine.size())));
}

// The wording with its lines kept in one paragraph (so Writer keeps a task together), and no
// control characters that an XML document cannot hold.
QString printableText(std::string_view utf8) {
    QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    text.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    for (QChar& c : text) {
        if (c == u'\n' || c == u'\r')
            c = QChar::LineSeparator;
        else if (c.unicode() < 0x20 && c != u'\t')
            c = u' ';
    }
    return text;
}

// The wording as the window shows it: a very long one only from its beginning, with a note.
QString sheetWording(const std::string& utf8) {
    const std::string_view shown = shownPartOfText(utf8);
    if (shown.size() == utf8.size())
        return printableText(utf8);
    const std::string note = texts::fill(texts::wordingShownInPart, {std::to_string(utf8.size())});
    return printableText(shown) + QChar::LineSeparator + QString::fromStdString(note);
}

// How formulas go into a sheet's document: typeset objects where the sheet is painted (none
// given), marks for office formula objects in an ODT.
using Formulas = formula::FormulaInserter;

// The size of a formula set at print resolution, in millimetres.
QSizeF formulaSizeMm(const formula::Node& tree, const QFont& font, bool display) {
    static QImage printResolution = [] {
        QImage device(1, 1, QImage::Format_RGB32);
        device.setDotsPerMeterX(qRound(sheetResolution / mmPerInch * 1000));
        device.setDotsPerMeterY(qRound(sheetResolution / mmPerInch * 1000));
        return device;
    }();
    const formula::Box box = formula::layOut(tree, font, &printResolution, display);
    return QSizeF(box.width, box.ascent + box.descent) / sheetResolution * mmPerInch;
}

// Each formula that parses becomes a mark where its office formula object goes, and joins the
// list; one that does not stays as typed.
Formulas odtFormulas(std::vector<OdtFormula>& formulas) {
    return [&formulas](QTextCursor& cursor, const QString& source, bool display,
                       const QTextCharFormat& format) {
        try {
            const formula::Node tree = formula::parse(source.toStdString());
            formulas.push_back({QByteArray::fromStdString(formula::mathMl(tree, display)),
                                formulaSizeMm(tree, format.font(), display)});
            cursor.insertText(QChar(formulaMarkStart) + QString::number(formulas.size()) +
                                  QChar(formulaMarkEnd),
                              format);
        } catch (const formula::ParseError&) {
            const QString dollars = display ? QStringLiteral("$$") : QStringLiteral("$");
            cursor.insertText(dollars + source + dollars, format);
        }
    };
}

// Writer keeps a task on one page by its keep-together property, which Qt writes for
// non-breakable lines; Qt's own layout reads the same property as "never wrap", so the PDF,
// which keeps tasks whole by itself, leaves it off.
void appendTask(QTextCursor& cursor, int number, const QString& text, const QString& pictureName,
                QSizeF pictureSize, bool keepTogether, const Formulas& formulas) {
    QTextBlockFormat block;
    block.setTopMargin(formatLength(taskGapPoints));
    block.setNonBreakableLines(keepTogether);
    startBlock(cursor, block, textFormat(bodyPoints, false));
    cursor.insertText(QString::number(number) + QStringLiteral(". "), textFormat(bodyPoints, true));
    formula::insertWording(cursor, text, textFormat(bodyPoints, false), formulas);
    if (pictureName.isEmpty())
        return;
    QTextImageFormat picture;
    picture.setName(pictureName);
    picture.setWidth(pictureSize.width());
    picture.setHeight(pictureSize.height());
    if (!text.isEmpty())
        cursor.insertText(QString(QChar::LineSeparator));
    cursor.insertImage(picture);
}

// The answer and the solution below a task, for a teacher's copy; nothing for a task without.
void appendAnswerAfter(QTextCursor& cursor, const side::TaskSide& side, const Formulas& formulas) {
    const auto line = [&](std::string_view label, const std::string& text) {
        if (text.empty())
            return;
        QTextBlockFormat block;
        block.setTopMargin(formatLength(2));
        startBlock(cursor, block, textFormat(bodyPoints, false));
        cursor.insertText(fromUtf8(label), textFormat(bodyPoints, true));
        formula::insertWording(cursor, printableText(text), textFormat(bodyPoints, false),
                               formulas);
    };
    line(texts::answerLabel, side.answer);
    line(texts::solutionLabel, side.solution);
}

// "1) 12; 2) x = 3; 3) —": the answers of one variant in its order, each answer's formulas set
// as the sheet sets them (one answer's dollar never pairs with another's).
void insertKeyLine(QTextCursor& cursor, Collection& collection, const std::vector<int>& variant,
                   const Formulas& formulas) {
    const QTextCharFormat format = textFormat(bodyPoints, false);
    int number = 0;
    for (const int id : variant) {
        const std::string answer = collection.sideData(id).answer;
        if (number > 0)
            cursor.insertText(QStringLiteral("; "), format);
        cursor.insertText(QStringLiteral("%1) ").arg(++number), format);
        if (answer.empty())
            cursor.insertText(fromUtf8(texts::noAnswer), format);
        else
            formula::insertWording(cursor, printableText(answer), format, formulas);
    }
}

// The key page's heading and one paragraph per variant.
void appendKey(QTextCursor& cursor, Collection& collection, const SheetPlan& plan, bool newPage,
               const Formulas& formulas) {
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    centred.setBottomMargin(formatLength(10));
    if (newPage)
        centred.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    startBlock(cursor, centred, textFormat(titlePoints, true));
    cursor.insertText(fromUtf8(texts::fill(texts::keyTitle, {titleLine(plan).toStdString()})));
    for (std::size_t variant = 0; variant < plan.variants.size(); ++variant) {
        QTextBlockFormat block;
        block.setTopMargin(formatLength(taskGapPoints));
        startBlock(cursor, block, textFormat(bodyPoints, false));
        if (plan.numberedVariants)
            cursor.insertText(
                fromUtf8(texts::fill(texts::keyVariant, {std::to_string(variant + 1)})),
                textFormat(bodyPoints, true));
        insertKeyLine(cursor, collection, plan.variants[variant], formulas);
    }
}

QImage imageOf(Image image) {
    const bool opaque = std::all_of(image.pixels.begin(), image.pixels.end(),
                                    [](std::uint32_t pixel) { return pixel >> 24 == 0xFF; });
    auto* pixels = new Pixels(std::move(image.pixels));
    return QImage(
        reinterpret_cast<uchar*>(pixels->data()), image.width, image.height,
        qsizetype(image.width) * qsizetype(sizeof(std::uint32_t)),
        opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32,
        [](void* owned) { delete static_cast<Pixels*>(owned); }, pixels);
}

class Progress {
public:
    Progress(const SheetPlan& plan, const SheetReport& report)
        : m_report(report) {
        for (const auto& variant : plan.variants)
            m_total += variant.size();
    }
    void taskDone() {
        ++m_done;
        if (m_report.progress)
            m_report.progress(m_done, m_total);
    }

private:
    const SheetReport& m_report;
    std::size_t m_done = 0;
    std::size_t m_total = 0;
};

// The writers' bytes into the open file, whose descriptor stays ours to sync and close. The
// errno of a failed write is kept at once: Qt's own file device can lose it on the way to its
// error string, and the teacher would read "Unknown error" for a full disk.
class DescriptorDevice : public QIODevice {
public:
    explicit DescriptorDevice(int fd)
        : m_fd(fd) {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    QIODevice* device() { return this; }
    bool isSequential() const override { return true; }

    void finish() {
        writeBuffer();
        if (m_error != 0)
            throw WriteFailure(std::strerror(m_error));
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }

    qint64 writeData(const char* data, qint64 size) override {
        if (m_error != 0)
            return -1;
        m_buffer.append(data, std::size_t(size));
        if (m_buffer.size() >= copyChunk && !writeBuffer())
            return -1;
        return size;
    }

private:
    bool writeBuffer() {
        std::string_view rest = m_buffer;
        while (!rest.empty() && m_error == 0) {
            const ssize_t written = ::write(m_fd, rest.data(), rest.size());
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                m_error = written < 0 ? errno : EIO;
            else
                rest.remove_prefix(std::size_t(written));
        }
        m_buffer.clear();
        if (m_error != 0)
            setErrorString(QString::fromLocal8Bit(std::strerror(m_error)));
        return m_error == 0;
    }

    int m_fd;
    std::string m_buffer;
    int m_error = 0;
};

// The characters of the block that its laid-out lines hold.
int laidOutLength(const QTextBlock& block) {
    const QTextLayout* layout = block.layout();
    int length = 0;
    for (int line = 0; layout && line < layout->lineCount(); ++line)
        length += layout->lineAt(line).textLength();
    return length;
}

// Qt's layout leaves out a line it found no memory for and says nothing: text that no laid-out
// line holds would be missing from the sheet.
void requireLaidOut(const QTextDocument& document) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        if (laidOutLength(block) < block.text().length())
            throw WriteFailure(std::strerror(ENOMEM));
}

// glibc's malloc leaves ENOMEM in errno when it fails, and Qt's text engine goes on after a failed
// allocation without a word, drawing lines joined, cut short or doubled. errno is cleared before a
// piece of the page is built and looked at once it is drawn; other calls may overwrite it, so this
// catches most such failures, not all.
void watchAllocations() {
    errno = 0;
}

void requireNoFailedAllocation() {
    if (errno == ENOMEM)
        throw WriteFailure(std::strerror(ENOMEM));
}

// Paints the sheet with one small document per task, so memory holds one task and one page at a
// time however long the sheet is. A task goes to the next page when the rest of this one cannot
// hold it whole; only a task taller than a page is cut.
class Pages {
public:
    explicit Pages(QPagedPaintDevice& device)
        : m_device(device) {
        if (!m_painter.begin(&m_device))
            throw WriteFailure(std::strerror(EIO));
        // Drawings are line art: JPEG would blur their lines and labels.
        m_painter.setRenderHint(QPainter::LosslessImageRendering);
        const int resolution = m_device.logicalDpiY();
        const QRect paintRect = m_device.pageLayout().paintRectPixels(resolution);
        m_resolution = resolution;
        m_footer = pageNumberPoints * 2.2 * resolution / pointsPerInch;
        m_width = paintRect.width();
        m_height = paintRect.height() - m_footer;
    }

    Units units() const { return {m_resolution, m_width, m_height}; }
    qreal taskGap() const { return taskGapPoints * m_resolution / pointsPerInch; }

    std::unique_ptr<QTextDocument> newDocument() {
        watchAllocations();
        auto document = std::make_unique<QTextDocument>();
        document->documentLayout()->setPaintDevice(&m_device);
        formula::enableFormulas(*document);
        drawPicturesAsImages(*document);
        document->setDocumentMargin(0);
        document->setTextWidth(m_width);
        return document;
    }

    // Places the document below what the page holds, gap apart, or on the next page.
    void place(QTextDocument& document, qreal gap) {
        requireNoFailedAllocation(); // before laying out loads fonts, whose calls may reset errno
        const qreal height = document.size().height();
        requireLaidOut(document);
        if (m_y > 0 && m_y + gap + height > m_height)
            newPage();
        else if (m_y > 0)
            m_y += gap;
        for (qreal shown = 0;;) {
            const qreal room = m_height - m_y;
            m_painter.save();
            m_painter.translate(0, m_y - shown);
            document.drawContents(&m_painter, QRectF(0, shown, m_width, room));
            m_painter.restore();
            if (height - shown <= room) {
                m_y += height - shown;
                requireNoFailedAllocation();
                return;
            }
            shown += room;
            newPage();
        }
    }

    void newPage() {
        paintPageNumber();
        if (!m_device.newPage())
            throw WriteFailure(std::strerror(EIO));
        m_y = 0;
        ++m_page;
    }

    // Qt's PDF engine stops painting, and says so only here, when it fails on the way.
    void finish() {
        paintPageNumber();
        if (!m_painter.end())
            throw WriteFailure(std::strerror(EIO));
    }

private:
    void paintPageNumber() {
        watchAllocations();
        m_painter.save();
        QFont font(fontFamily);
        font.setPointSizeF(pageNumberPoints);
        m_painter.setFont(font);
        m_painter.drawText(QRectF(0, m_height, m_width, m_footer),
                           Qt::AlignHCenter | Qt::AlignBottom, QString::number(m_page));
        m_painter.restore();
        requireNoFailedAllocation();
    }

    QPagedPaintDevice& m_device;
    QPainter m_painter;
    qreal m_resolution = 0;
    qreal m_width = 0;
    qreal m_height = 0;
    qreal m_footer = 0;
    qreal m_y = 0;
    int m_page = 1;
};

const QString pictureResource = QStringLiteral("picture");

// The sheet's pictures as their PNG bytes, each stored once in a file of the sheet's private
// folder until Qt's writer asks for it: memory holds none of them however long the sheet is.
class StoredPictures {
public:
    explicit StoredPictures(const QString& path)
        : m_file(path) {
        if (!m_file.open(QIODevice::ReadWrite | QIODevice::Truncate))
            throw WriteFailure(m_file.errorString().toStdString());
    }

    bool has(int id) const { return m_places.contains(id); }

    void put(int id, const QByteArray& bytes) {
        if (!m_file.seek(m_end) || m_file.write(bytes) != bytes.size())
            throw WriteFailure(m_file.errorString().toStdString());
        m_places.emplace(id, Place{m_end, bytes.size()});
        m_end += bytes.size();
    }

    // The picture's bytes; empty when they cannot be read back.
    QByteArray bytesOf(int id) {
        const auto place = m_places.find(id);
        if (place == m_places.end() || !m_file.seek(place->second.offset))
            return {};
        QByteArray bytes = m_file.read(place->second.size);
        return bytes.size() == place->second.size ? bytes : QByteArray();
    }

private:
    struct Place {
        qint64 offset;
        qint64 size;
    };
    QFile m_file;
    std::map<int, Place> m_places;
    qint64 m_end = 0;
};

const QString taskScheme = QStringLiteral("task");

// An ODT document whose pictures Qt's writer stores as the PNG bytes the sheet made of them,
// read from where they wait only while it writes them.
class SheetDocument : public QTextDocument {
public:
    explicit SheetDocument(StoredPictures& pictures)
        : m_pictures(pictures) {}

    // A picture that could not be read back, which the writer would leave out without a word.
    bool pictureMissed() const { return m_pictureMissed; }

protected:
    QVariant loadResource(int type, const QUrl& name) override {
        if (type != QTextDocument::ImageResource || name.scheme() != taskScheme)
            return {};
        QByteArray bytes = m_pictures.bytesOf(name.path().toInt());
        m_pictureMissed = m_pictureMissed || bytes.isEmpty();
        return bytes;
    }

private:
    StoredPictures& m_pictures;
    bool m_pictureMissed = false;
};

void copyInto(const QString& path, QIODevice& target) {
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        throw WriteFailure(source.errorString().toStdString());
    QByteArray chunk(qsizetype(copyChunk), Qt::Uninitialized);
    for (;;) {
        const qint64 read = source.read(chunk.data(), chunk.size());
        if (read < 0)
            throw WriteFailure(source.errorString().toStdString());
        if (read == 0)
            return;
        if (target.write(chunk.constData(), read) != read)
            throw WriteFailure(target.errorString().toStdString());
    }
}

// Every task of the sheet in the order it prints them.
std::vector<int> sheetOrder(const SheetPlan& plan) {
    std::vector<int> order;
    for (const auto& variant : plan.variants)
        order.insert(order.end(), variant.begin(), variant.end());
    return order;
}

// The picture with no more pixels than print needs where it is shown at the layout's size.
QImage printedPicture(const PreparedPicture& picture, const Units& units) {
    return atMostPrinted(picture.image, printedPixels(units.pictureSize(picture.pixels)));
}

// What a painted sheet draws: a black-and-white picture in the one bit per pixel that the PDF
// engine then compresses, not the 24 it stores for any other.
PreparedPicture pictureToPaint(std::string value, const Units& units) {
    PreparedPicture picture = decodedPicture(std::move(value));
    if (!picture.image.isNull())
        picture.image = exactlyBlackAndWhite(printedPicture(picture, units));
    return picture;
}

// libpng only warns of an allocation that failed and may still say it wrote the picture; the
// package's pictures are checked once more when it is mended.
QByteArray pngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    errno = 0;
    const bool written = writer.write(image);
    if (errno == ENOMEM)
        throw WriteFailure(std::strerror(ENOMEM));
    if (!written)
        throw WriteFailure(writer.errorString().toStdString());
    return bytes;
}

// What an ODT stores: the picture as a PNG in the fewest bits per pixel that hold it exactly, made
// here once instead of by Qt's writer from 32-bit pixels. The writer needs only those bytes.
PreparedPicture pictureToStore(std::string value, const Units& units) {
    PreparedPicture picture = decodedPicture(std::move(value));
    if (!picture.image.isNull())
        picture.encoded = pngOf(exactlyIndexed(printedPicture(picture, units)));
    picture.image = QImage();
    return picture;
}

void tellProblem(const ReadyTask& task, const SheetReport& report) {
    if (!task.picture.problem.empty() && report.unreadablePicture)
        report.unreadablePicture(task.id, task.picture.problem);
}

// The PDF engine draws text only in fonts it has found; without the sheet's font (not installed,
// or the font list cut short when memory ran out) every wording would be missing from the sheet.
void requireSheetFont() {
    if (!QFontDatabase::hasFamily(fontFamily))
        throw WriteFailure(texts::fill(texts::fontMissing, {fontFamily.toStdString()}));
}

} // namespace

QImage printableImage(std::string_view pictureValue) {
    if (pictureValue.empty())
        return QImage();
    Image image = decodePicture(pictureValue);
    if (image.isNull())
        return QImage();
    QImage printable = imageOf(std::move(image));
    // Qt makes a null image where it finds no memory for one: the task has a picture, and the
    // sheet must not go on as if it had none.
    if (printable.isNull())
        throw std::bad_alloc();
    return printable;
}

QImage taskPicture(int id, const std::string& value, const SheetReport& report) {
    try {
        return printableImage(value);
    } catch (const std::bad_alloc&) {
        throw; // no memory stops the sheet; it says nothing of the picture
    } catch (const std::exception& e) {
        if (report.unreadablePicture)
            report.unreadablePicture(id, e.what());
        return QImage();
    }
}

std::unique_ptr<QTextDocument> taskOnScreen(int id, const Collection::Content& content,
                                            const SheetReport& report) {
    const QSizeF textArea = a4Mm.shrunkBy(pageMargins) / mmPerInch * formatPixelsPerInch;
    const Units units{formatPixelsPerInch, textArea.width(), textArea.height()};
    auto document = std::make_unique<QTextDocument>();
    document->setTextWidth(textArea.width());
    formula::enableFormulas(*document);
    QImage picture;
    try {
        picture = taskPicture(id, content.picture, report);
    } catch (const std::bad_alloc&) {
        // A preview on the screen shows what memory allows; no file is made from it.
    }
    if (!picture.isNull())
        document->addResource(QTextDocument::ImageResource, QUrl(pictureResource), picture);
    QTextCursor cursor(document.get());
    appendTask(cursor, 1, sheetWording(content.text),
               picture.isNull() ? QString() : pictureResource, units.pictureSize(picture.size()),
               false, Formulas{});
    return document;
}

void setSheetPage(QPagedPaintDevice& device) {
    device.setPageSize(QPageSize(QPageSize::A4));
    device.setPageMargins(pageMargins, QPageLayout::Millimeter);
}

void paintSheet(Collection& collection, const SheetPlan& plan, QPagedPaintDevice& device,
                const SheetReport& report) {
    requireSheetFont();
    Progress progress(plan, report);
    Pages pages(device);
    const Units units = pages.units();
    // The painter, which compresses the pictures, is the slower: one picture made ahead keeps it
    // busy.
    TasksAhead tasks(
        collection, sheetOrder(plan),
        [units](std::string value) { return pictureToPaint(std::move(value), units); }, 1);
    for (std::size_t variant = 0; variant < plan.variants.size(); ++variant) {
        if (variant > 0)
            pages.newPage();
        auto header = pages.newDocument();
        QTextCursor headerCursor(header.get());
        appendHeader(headerCursor, plan, int(variant), false);
        pages.place(*header, 0);
        for (std::size_t number = 1; number <= plan.variants[variant].size(); ++number) {
            const ReadyTask ready = tasks.next();
            tellProblem(ready, report);
            const QImage& picture = ready.picture.image;
            auto task = pages.newDocument();
            if (!picture.isNull())
                task->addResource(QTextDocument::ImageResource, QUrl(pictureResource), picture);
            QTextCursor cursor(task.get());
            appendTask(cursor, int(number), sheetWording(ready.text),
                       picture.isNull() ? QString() : pictureResource,
                       units.pictureSize(ready.picture.pixels), false, Formulas{});
            if (plan.answers == Answers::After)
                appendAnswerAfter(cursor, collection.sideData(ready.id), Formulas{});
            pages.place(*task, pages.taskGap());
            progress.taskDone();
        }
    }
    if (plan.answers == Answers::Key) {
        pages.newPage();
        auto key = pages.newDocument();
        QTextCursor cursor(key.get());
        appendKey(cursor, collection, plan, false, Formulas{});
        pages.place(*key, 0);
    }
    pages.finish();
}

void writePdfSheet(Collection& collection, const SheetPlan& plan, int fd,
                   const SheetReport& report) {
    DescriptorDevice file(fd);
    {
        QPdfWriter writer(file.device());
        writer.setResolution(sheetResolution);
        setSheetPage(writer);
        writer.setTitle(plan.title);
        writer.setCreator(QStringLiteral("kvexdb"));
        paintSheet(collection, plan, writer, report);
    }
    file.finish();
}

void writeOdtSheet(Collection& collection, const SheetPlan& plan, int fd,
                   const SheetReport& report) {
    DescriptorDevice file(fd);
    Progress progress(plan, report);
    const Units units{formatPixelsPerInch, odtTextWidthMm / mmPerInch * formatPixelsPerInch,
                      odtTextHeightMm / mmPerInch * formatPixelsPerInch};
    // Qt's writer has no page numbers and marks keep-together in a form Writer ignores: the
    // package it writes is mended in a private folder, where the pictures wait for it, before it
    // is copied into the file.
    QTemporaryDir folder;
    if (!folder.isValid())
        throw WriteFailure(folder.errorString().toStdString());
    const QString picturesPath = folder.filePath(QStringLiteral("pictures"));
    const QString packagePath = folder.filePath(QStringLiteral("sheet.odt"));
    const RemovedOnSignal removedPictures(picturesPath.toStdString(), folder.path().toStdString());
    const RemovedOnSignal removed(packagePath.toStdString(), folder.path().toStdString());
    StoredPictures pictures(picturesPath);
    SheetDocument document(pictures);
    QTextCursor cursor(&document);
    std::vector<OdtFormula> formulas;
    const Formulas formulaMarks = odtFormulas(formulas);
    // Encoding the pictures is most of the work: both cores do it, while this thread reads.
    TasksAhead tasks(
        collection, sheetOrder(plan),
        [units](std::string value) { return pictureToStore(std::move(value), units); }, 2);
    for (std::size_t variant = 0; variant < plan.variants.size(); ++variant) {
        watchAllocations();
        appendHeader(cursor, plan, int(variant), variant > 0);
        requireNoFailedAllocation();
        for (std::size_t number = 1; number <= plan.variants[variant].size(); ++number) {
            const ReadyTask ready = tasks.next();
            tellProblem(ready, report);
            QUrl name;
            if (!ready.picture.encoded.isEmpty()) {
                if (!pictures.has(ready.id))
                    pictures.put(ready.id, ready.picture.encoded);
                name.setScheme(taskScheme);
                name.setPath(QString::number(ready.id));
            }
            watchAllocations();
            appendTask(cursor, int(number), sheetWording(ready.text), name.toString(),
                       units.pictureSize(ready.picture.pixels), true, formulaMarks);
            if (plan.answers == Answers::After)
                appendAnswerAfter(cursor, collection.sideData(ready.id), formulaMarks);
            requireNoFailedAllocation();
            progress.taskDone();
        }
    }
    if (plan.answers == Answers::Key)
        appendKey(cursor, collection, plan, true, formulaMarks);
    try {
        watchAllocations();
        writeOdfPackage(document, packagePath);
        if (document.pictureMissed() || errno == ENOMEM)
            throw WriteFailure(std::strerror(document.pictureMissed() ? EIO : ENOMEM));
        finishOdtPackage(packagePath, {a4Mm, pageMargins, fontFamily, pageNumberPoints}, formulas);
    } catch (const Failure& e) {
        throw WriteFailure(e.what());
    }
    copyInto(packagePath, *file.device());
    file.finish();
}

} // namespace kordemon::sheets
