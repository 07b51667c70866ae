/*
 * Writes a text document as an ODT with Qt and then reworks the finished package through libzip.
 * writeOdfPackage makes the file; finishOdtPackage opens it again, drops repeated pictures, turns
 * formula marks into embedded objects, puts in its own page styles and brings the manifest into
 * line. The XML changes go through editXml, which copies a part token by token and lets small
 * hooks step in. The new parts are handed to libzip as pointers into memory, so they have to stay
 * alive until zip_close writes the archive.
 */
#include "sheets/OdtPackage.h"

#include "sheets/SheetError.h"
#include "sheets/SheetsTexts.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTextDocumentWriter>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <zip.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kordemon::sheets {

namespace {

// Elements and attributes are recognised by these URIs and not by their prefixes, which a document
// may choose freely.
const QString officeNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QString styleNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:style:1.0");
const QString textNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
const QString foNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0");
const QString manifestNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:manifest:1.0");
const QString drawNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:drawing:1.0");
const QString xlinkNs = QStringLiteral("http://www.w3.org/1999/xlink");

const char* const contentEntry = "content.xml";
const char* const manifestEntry = "META-INF/manifest.xml";
const char* const stylesEntry = "styles.xml";
// The master page that a text document's pages use when no paragraph names another.
const QString defaultMasterPage = QStringLiteral("Standard");

// The hooks of one editXml run. A hook left empty changes nothing, so each caller sets just those
// it needs. An element that leaveOut drops is not shown to the other hooks, nor is anything inside
// it.
struct XmlEdits {
    // May change the attributes of each start element, known by namespace and local name.
    std::function<void(const QXmlStreamReader&, QXmlStreamAttributes&)> attributes;
    // May write more children just before each end element.
    std::function<void(const QXmlStreamReader&, QXmlStreamWriter&)> beforeEnd;
    // May write text in its own way; false: it is copied.
    std::function<bool(const QXmlStreamReader&, QXmlStreamWriter&)> characters;
    // May leave a start element out, with all it holds.
    std::function<bool(const QXmlStreamReader&)> leaveOut;
};

// Copies the XML token by token under the prefixes it already uses, with the edits applied.
QByteArray editXml(const QByteArray& xml, const XmlEdits& edits) {
    // The result is built in memory and returned only if the whole input was read; an XML error
    // anywhere throws Failure and the partial copy is lost.
    QXmlStreamReader reader(xml);
    QByteArray result;
    QXmlStreamWriter writer(&result);
    while (!reader.atEnd()) {
        reader.readNext();
        // After an error the current token is not valid, so it must not reach the hooks or the
        // writer; the check after the loop reports it.
        if (reader.hasError())
            break;
        if (reader.isStartElement() && edits.leaveOut && edits.leaveOut(reader)) {
            // This reads up to and including the matching end element, so no end is seen for a
            // start that was never written and the writer's nesting stays balanced.
            reader.skipCurrentElement();
        } else if (reader.isStartElement()) {
            // Names are written as the qualified strings they had, and the namespace declarations
            // as ordinary attributes: prefix draw gives xmlns:draw, an empty prefix gives xmlns.
            // This way the writer makes up no prefixes of its own, and hooks may write names under
            // the document's prefixes.
            writer.writeStartElement(reader.qualifiedName().toString());
            for (const QXmlStreamNamespaceDeclaration& declaration : reader.namespaceDeclarations())
                writer.writeAttribute(declaration.prefix().isEmpty()
                                          ? QStringLiteral("xmlns")
                                          : QStringLiteral("xmlns:") +
                                                declaration.prefix().toString(),
                                      declaration.namespaceUri().toString());
            // The hook gets a copy of the list to change, while the reader still shows it the
            // element as it was read.
            QXmlStreamAttributes attributes = reader.attributes();
            if (edits.attributes)
                edits.attributes(reader, attributes);
            for (const QXmlStreamAttribute& attribute : attributes)
                writer.writeAttribute(attribute.qualifiedName().toString(),
                                      attribute.value().toString());
        } else if (reader.isEndElement()) {
            // The writer's element is still open here, so whatever the hook writes becomes its
            // last children.
            if (edits.beforeEnd)
                edits.beforeEnd(reader, writer);
            writer.writeEndElement();
        } else if (!(reader.isCharacters() && edits.characters &&
                     edits.characters(reader, writer))) {
            // Text that the characters hook did not take ends up here, together with the other
            // kinds of token such as the XML declaration and comments.
            writer.writeCurrentToken(reader);
        }
    }
    // Input that stops before the root element is closed counts as an error too.
    if (reader.hasError())
        throw Failure(std::string(texts::odtXmlUnreadable) + ": " +
                      reader.errorString().toStdString());
    return result;
}

bool isElement(const QXmlStreamReader& reader, const QString& ns, QStringView name) {
    return reader.namespaceUri() == ns && reader.name() == name;
}

// Closes the archive without writing it, unless it was closed already.
struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

// The reason is text that the archive owns. It is copied into the exception before unwinding lets
// ArchiveCloser discard that archive.
[[noreturn]] void failArchive(zip_t* archive, const std::string& what) {
    throw Failure(what + ": " + zip_strerror(archive));
}

// Reads a whole entry into memory, with the size taken from the archive's directory. A missing
// entry, one that cannot be opened and one that gives fewer bytes than announced all throw
// Failure.
QByteArray readEntry(zip_t* archive, const char* name) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat(archive, name, 0, &stat) != 0)
        failArchive(archive, texts::fill(texts::odtPartMissing, {name}));
    // The bytes are not initialised, so the array may be returned only when the read has filled it
    // completely; the length check below makes sure of that.
    QByteArray data(qsizetype(stat.size), Qt::Uninitialized);
    zip_file_t* file = zip_fopen(archive, name, 0);
    if (!file)
        failArchive(archive, texts::fill(texts::odtPartUnreadable, {name}));
    const zip_int64_t read = zip_fread(file, data.data(), stat.size);
    zip_fclose(file);
    if (read < 0 || zip_uint64_t(read) != stat.size)
        failArchive(archive, texts::fill(texts::odtPartUnreadable, {name}));
    return data;
}

// Puts the data into the archive under the name, compressed; it must outlive the archive's close.
void putEntry(zip_t* archive, const char* name, const QByteArray& data) {
    // The last argument, 0, leaves the buffer with the caller: libzip neither copies nor frees it,
    // and reads it when the archive is closed.
    zip_source_t* source =
        zip_source_buffer(archive, data.constData(), zip_uint64_t(data.size()), 0);
    if (!source)
        failArchive(archive, texts::fill(texts::odtPartNotStored, {name}));
    // With the overwrite flag an entry of the same name is replaced, so the package does not get a
    // second content.xml; a name not there yet is added.
    const zip_int64_t index =
        zip_file_add(archive, name, source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        // The archive takes the source over only when adding succeeds. After a failure it still
        // belongs to this function and has to be freed here.
        zip_source_free(source);
        failArchive(archive, texts::fill(texts::odtPartNotStored, {name}));
    }
    if (zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 0) != 0)
        failArchive(archive, texts::fill(texts::odtPartNotStored, {name}));
}

// A PNG ends with its IEND chunk, a JPEG with its end-of-image marker.
bool isWholePicture(const QByteArray& data) {
    // The lengths are given explicitly so that the arrays do not depend on where a C string would
    // end. Only the first and last bytes are compared, and data in any other format counts as not
    // whole, which repeatedPictures turns into a Failure.
    static const QByteArray pngStart("\x89PNG\r\n\x1a\n", 8);
    static const QByteArray pngEnd("IEND\xae\x42\x60\x82", 8);
    static const QByteArray jpegStart("\xff\xd8", 2);
    static const QByteArray jpegEnd("\xff\xd9", 2);
    return (data.startsWith(pngStart) && data.endsWith(pngEnd)) ||
           (data.startsWith(jpegStart) && data.endsWith(jpegEnd));
}

bool isPicture(std::string_view name) {
    return name.starts_with("Pictures/");
}

// Each picture whose bytes an earlier one has, with that one's name. Qt's ODF writer stores a
// picture its image writer failed to make (libpng out of memory) as whatever it got, and says
// nothing: a picture that is not whole is a failure.
RepeatedPictures repeatedPictures(zip_t* archive) {
    // Maps the name of each later copy to the name of the first picture with those bytes. If
    // pictures A, B and C are all equal, the result is B to A and C to A, never C to B, so one
    // lookup is enough to find the picture that stays.
    RepeatedPictures repeated;
    std::map<QByteArray, std::string> firstByDigest;
    const zip_int64_t entries = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
        const char* name = zip_get_name(archive, zip_uint64_t(i), 0);
        // libzip gives no name for an entry it cannot name, such as a deleted one; that one is
        // passed over like the entries outside the picture folder.
        if (!name || !isPicture(name))
            continue;
        const QByteArray bytes = readEntry(archive, name);
        if (!isWholePicture(bytes))
            throw Failure(texts::fill(texts::odtPictureCut, {name}));
        // emplace leaves an existing entry alone, so the map keeps the first name for each digest,
        // and isFirst is false for a later picture.
        const auto [first, isFirst] = firstByDigest.emplace(
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256), name);
        // Equal digests only propose a pair. The first picture is read again and compared byte by
        // byte before the later one is given up; this also saves keeping all pictures in memory.
        if (!isFirst && readEntry(archive, first->second.c_str()) == bytes)
            repeated.emplace(QString::fromUtf8(name), QString::fromStdString(first->second));
    }
    return repeated;
}

void removeEntries(zip_t* archive, const RepeatedPictures& repeated) {
    // Deleting marks the entry and the file changes when the archive is closed, so the pictures'
    // bytes have to be read before this. Each index is looked up afresh by name.
    for (const auto& [name, first] : repeated) {
        const zip_int64_t index = zip_name_locate(archive, name.toUtf8().constData(), 0);
        if (index < 0 || zip_delete(archive, zip_uint64_t(index)) != 0)
            failArchive(archive, texts::fill(texts::odtPartNotStored, {name.toStdString()}));
    }
}

QString millimetres(qreal value) {
    // One decimal, with a point in every locale, as ODF lengths need: 210 gives 210.0mm and 12.34
    // gives 12.3mm.
    return QString::number(value, 'f', 1) + QStringLiteral("mm");
}

// A file that remembers the first write that failed. Unbuffered, so each write the ODF writer
// makes reaches the system here and its result is seen.
class WriteCheckedFile : public QFile {
public:
    using QFile::QFile;
    bool openForWriting() { return open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    const std::optional<QString>& failure() const { return m_failure; }

protected:
    // A short write counts as a failure like an error does. Only the first one's text is kept,
    // since later calls may replace what errorString gives; the writer still receives the true
    // count.
    qint64 writeData(const char* data, qint64 length) override {
        const qint64 written = QFile::writeData(data, length);
        if (written != length && !m_failure)
            m_failure = errorString();
        return written;
    }

private:
    std::optional<QString> m_failure;
};

} // namespace

// Writes the document as Qt makes it, formula marks included; finishOdtPackage then has to run on
// the same path. Throws Failure with the system's text if the file cannot be opened or written.
void writeOdfPackage(QTextDocument& document, const QString& path) {
    WriteCheckedFile package(path);
    if (!package.openForWriting())
        throw Failure(package.errorString().toStdString());
    QTextDocumentWriter writer(&package, "odf");
    const bool written = writer.write(&document);
    package.close();
    // The results are looked at after closing, so that an error in closing counts as well. The
    // remembered first failure goes before the writer's own result because it tells the earliest
    // cause.
    if (package.failure())
        throw Failure(package.failure()->toStdString());
    if (!written || package.error() != QFileDevice::NoError)
        throw Failure(package.errorString().toStdString());
}

// ODF knows the values auto and always for fo:keep-together, so a true in the paragraph properties
// is rewritten as always. Other values and other elements stay as they are.
QByteArray keepParagraphsTogether(const QByteArray& contentXml) {
    XmlEdits edits;
    edits.attributes = [](const QXmlStreamReader& reader, QXmlStreamAttributes& attributes) {
        if (!isElement(reader, styleNs, u"paragraph-properties"))
            return;
        for (QXmlStreamAttribute& attribute : attributes) {
            // The attribute is replaced in place under its old qualified name, so its prefix still
            // fits the declarations that editXml copied.
            if (attribute.namespaceUri() == foNs && attribute.name() == u"keep-together" &&
                attribute.value() == u"true")
                attribute = QXmlStreamAttribute(attribute.qualifiedName().toString(),
                                                QStringLiteral("always"));
        }
    };
    return editXml(contentXml, edits);
}

namespace {

// Numbers count from 1. The frame's link, the entry in the archive and the manifest all build on
// this name, as in ./Formula1, Formula1/content.xml and Formula1/, and the object is found only if
// they agree.
QString formulaName(std::size_t number) {
    return QStringLiteral("Formula") + QString::number(number);
}

// The prefixes draw, text, svg and xlink are written literally, so the content this goes into must
// already declare them. Attributes written after writeEmptyElement belong to that empty element,
// so the order of the calls matters.
void writeFormulaFrame(QXmlStreamWriter& writer, std::size_t number, const OdtFormula& formula) {
    writer.writeStartElement(QStringLiteral("draw:frame"));
    writer.writeAttribute(QStringLiteral("draw:name"), formulaName(number));
    writer.writeAttribute(QStringLiteral("text:anchor-type"), QStringLiteral("as-char"));
    writer.writeAttribute(QStringLiteral("svg:width"), millimetres(formula.sizeMm.width()));
    writer.writeAttribute(QStringLiteral("svg:height"), millimetres(formula.sizeMm.height()));
    writer.writeEmptyElement(QStringLiteral("draw:object"));
    writer.writeAttribute(QStringLiteral("xlink:href"), QStringLiteral("./") + formulaName(number));
    writer.writeAttribute(QStringLiteral("xlink:type"), QStringLiteral("simple"));
    writer.writeAttribute(QStringLiteral("xlink:show"), QStringLiteral("embed"));
    writer.writeAttribute(QStringLiteral("xlink:actuate"), QStringLiteral("onLoad"));
    writer.writeEndElement();
}

} // namespace

// Replaces each mark in the text, a start character, a number and an end character, by a frame
// with the formula of that number. Without formulas the XML comes back untouched and no marks are
// looked for.
QByteArray withFormulaObjects(const QByteArray& contentXml,
                              const std::vector<OdtFormula>& formulas) {
    if (formulas.empty())
        return contentXml;
    XmlEdits edits;
    edits.characters = [&](const QXmlStreamReader& reader, QXmlStreamWriter& writer) {
        const QStringView text = reader.text();
        if (!text.contains(QChar(formulaMarkStart)))
            return false;
        // With S and E for the mark characters and the text aS2Eb, start is 1 and end is 3, so the
        // number is 2. The loop writes a, then the frame of formulas[1], and goes on from 4; the b
        // is written after the loop.
        qsizetype from = 0;
        for (qsizetype start; (start = text.indexOf(QChar(formulaMarkStart), from)) >= 0;) {
            const qsizetype end = text.indexOf(QChar(formulaMarkEnd), start);
            // Zero stands for every bad mark: one without an end in the same piece of text, and
            // one whose content is not a number, for which toULong gives 0. Numbers beyond the
            // list are refused with it, which keeps the index below in range.
            const std::size_t number = end < 0 ? 0 : text.mid(start + 1, end - start - 1).toULong();
            if (number == 0 || number > formulas.size())
                throw Failure(std::string(texts::odtXmlUnreadable));
            writer.writeCharacters(text.mid(from, start - from).toString());
            writeFormulaFrame(writer, number, formulas[number - 1]);
            from = end + 1;
        }
        writer.writeCharacters(text.mid(from).toString());
        return true;
    };
    return editXml(contentXml, edits);
}

// Points the images that used a repeated picture to the first one with the same bytes. It has to
// be given the same map as removeEntries, or an image would name an entry that is gone.
QByteArray withPicturesOnce(const QByteArray& contentXml, const RepeatedPictures& repeated) {
    if (repeated.empty())
        return contentXml;
    XmlEdits edits;
    edits.attributes = [&](const QXmlStreamReader& reader, QXmlStreamAttributes& attributes) {
        if (!isElement(reader, drawNs, u"image"))
            return;
        for (QXmlStreamAttribute& attribute : attributes) {
            if (attribute.namespaceUri() != xlinkNs || attribute.name() != u"href")
                continue;
            // The map's keys are full entry names such as Pictures/x.png, and the link is compared
            // with them as it stands; a link not in the map is kept.
            const auto first = repeated.find(attribute.value().toString());
            if (first != repeated.end())
                attribute =
                    QXmlStreamAttribute(attribute.qualifiedName().toString(), first->second);
        }
    };
    return editXml(contentXml, edits);
}

// Takes the removed pictures out of the manifest, so that it lists no entry the package does not
// have.
QByteArray manifestWithout(const QByteArray& manifestXml, const RepeatedPictures& repeated) {
    if (repeated.empty())
        return manifestXml;
    XmlEdits edits;
    edits.leaveOut = [&](const QXmlStreamReader& reader) {
        return isElement(reader, manifestNs, u"file-entry") &&
               repeated.contains(
                   reader.attributes().value(manifestNs, QStringLiteral("full-path")).toString());
    };
    return editXml(manifestXml, edits);
}

// Adds styles.xml to the manifest unless it is listed already, so running it on its own result
// adds nothing.
QByteArray manifestWithStyles(const QByteArray& manifestXml) {
    const QString stylesPath = QString::fromLatin1(stylesEntry);
    bool listed = false;
    XmlEdits edits;
    edits.attributes = [&](const QXmlStreamReader& reader, QXmlStreamAttributes& attributes) {
        if (isElement(reader, manifestNs, u"file-entry") &&
            attributes.value(manifestNs, QStringLiteral("full-path")) == stylesPath)
            listed = true;
    };
    // The entries are children of the root, so all of them have passed the attributes hook by the
    // time the root's end is reached; only then is it known whether one is missing.
    edits.beforeEnd = [&](const QXmlStreamReader& reader, QXmlStreamWriter& writer) {
        if (listed || !isElement(reader, manifestNs, u"manifest"))
            return;
        // The new entry takes the prefix that the root element itself uses, which is sure to be
        // declared there.
        const QString prefix = reader.prefix().toString() + u':';
        writer.writeEmptyElement(prefix + QStringLiteral("file-entry"));
        writer.writeAttribute(prefix + QStringLiteral("media-type"), QStringLiteral("text/xml"));
        writer.writeAttribute(prefix + QStringLiteral("full-path"), stylesPath);
    };
    return editXml(manifestXml, edits);
}

// Makes the complete styles.xml, not an addition to one. The parts refer to each other by name:
// the master page names the page layout, and the footer's paragraph names the footer style, so the
// shared strings above each pair must stay the same.
QByteArray numberedPageStyles(const OdtPage& page) {
    const QString pageLayout = QStringLiteral("SheetPage");
    const QString footerStyle = QStringLiteral("Footer");
    QByteArray result;
    QXmlStreamWriter xml(&result);
    xml.writeStartDocument();
    // Namespaces announced before the first element are declared on that element, here the root,
    // and serve the whole document.
    xml.writeNamespace(officeNs, QStringLiteral("office"));
    xml.writeNamespace(styleNs, QStringLiteral("style"));
    xml.writeNamespace(textNs, QStringLiteral("text"));
    xml.writeNamespace(foNs, QStringLiteral("fo"));
    xml.writeStartElement(officeNs, QStringLiteral("document-styles"));
    xml.writeAttribute(officeNs, QStringLiteral("version"), QStringLiteral("1.2"));

    xml.writeStartElement(officeNs, QStringLiteral("styles"));
    xml.writeStartElement(styleNs, QStringLiteral("style"));
    xml.writeAttribute(styleNs, QStringLiteral("name"), footerStyle);
    xml.writeAttribute(styleNs, QStringLiteral("family"), QStringLiteral("paragraph"));
    xml.writeAttribute(styleNs, QStringLiteral("class"), QStringLiteral("extra"));
    xml.writeEmptyElement(styleNs, QStringLiteral("paragraph-properties"));
    xml.writeAttribute(foNs, QStringLiteral("text-align"), QStringLiteral("center"));
    xml.writeEmptyElement(styleNs, QStringLiteral("text-properties"));
    xml.writeAttribute(styleNs, QStringLiteral("font-name"), page.fontFamily);
    xml.writeAttribute(foNs, QStringLiteral("font-family"), page.fontFamily);
    xml.writeAttribute(foNs, QStringLiteral("font-size"),
                       QString::number(page.pageNumberPoints) + QStringLiteral("pt"));
    xml.writeEndElement(); // style
    xml.writeEndElement(); // styles

    xml.writeStartElement(officeNs, QStringLiteral("automatic-styles"));
    xml.writeStartElement(styleNs, QStringLiteral("page-layout"));
    xml.writeAttribute(styleNs, QStringLiteral("name"), pageLayout);
    xml.writeEmptyElement(styleNs, QStringLiteral("page-layout-properties"));
    xml.writeAttribute(foNs, QStringLiteral("page-width"), millimetres(page.sizeMm.width()));
    xml.writeAttribute(foNs, QStringLiteral("page-height"), millimetres(page.sizeMm.height()));
    xml.writeAttribute(styleNs, QStringLiteral("print-orientation"), QStringLiteral("portrait"));
    xml.writeAttribute(foNs, QStringLiteral("margin-top"), millimetres(page.marginsMm.top()));
    xml.writeAttribute(foNs, QStringLiteral("margin-bottom"), millimetres(page.marginsMm.bottom()));
    xml.writeAttribute(foNs, QStringLiteral("margin-left"), millimetres(page.marginsMm.left()));
    xml.writeAttribute(foNs, QStringLiteral("margin-right"), millimetres(page.marginsMm.right()));
    xml.writeStartElement(styleNs, QStringLiteral("footer-style"));
    xml.writeEmptyElement(styleNs, QStringLiteral("header-footer-properties"));
    // The footer has no height of its own beyond what its line needs, and stands 3 mm below the
    // text.
    xml.writeAttribute(foNs, QStringLiteral("min-height"), millimetres(0));
    xml.writeAttribute(foNs, QStringLiteral("margin-top"), millimetres(3));
    xml.writeEndElement(); // footer-style
    xml.writeEndElement(); // page-layout
    xml.writeEndElement(); // automatic-styles

    xml.writeStartElement(officeNs, QStringLiteral("master-styles"));
    xml.writeStartElement(styleNs, QStringLiteral("master-page"));
    // Paragraphs that name no master page fall to this one, which is how the footer gets onto
    // their pages without a change to the content.
    xml.writeAttribute(styleNs, QStringLiteral("name"), defaultMasterPage);
    xml.writeAttribute(styleNs, QStringLiteral("page-layout-name"), pageLayout);
    xml.writeStartElement(styleNs, QStringLiteral("footer"));
    xml.writeStartElement(textNs, QStringLiteral("p"));
    xml.writeAttribute(textNs, QStringLiteral("style-name"), footerStyle);
    // A field, not a fixed number: the program that shows the document fills in the number of each
    // page.
    xml.writeEmptyElement(textNs, QStringLiteral("page-number"));
    xml.writeAttribute(textNs, QStringLiteral("select-page"), QStringLiteral("current"));
    // This also closes the elements still open: the paragraph, the footer, the master page, the
    // master styles and the root.
    xml.writeEndDocument();
    return result;
}

namespace {

// The manifest with each formula object listed: its folder, and its content.
QByteArray manifestWithFormulas(const QByteArray& manifestXml, std::size_t count) {
    XmlEdits edits;
    edits.beforeEnd = [&](const QXmlStreamReader& reader, QXmlStreamWriter& writer) {
        if (!isElement(reader, manifestNs, u"manifest"))
            return;
        const QString prefix = reader.prefix().toString() + u':';
        // Two entries for each formula, so two formulas give Formula1/, Formula1/content.xml,
        // Formula2/ and Formula2/content.xml. The media type on the folder's entry tells a reader
        // that the object inside is a formula.
        for (std::size_t number = 1; number <= count; ++number) {
            writer.writeEmptyElement(prefix + QStringLiteral("file-entry"));
            writer.writeAttribute(prefix + QStringLiteral("media-type"),
                                  QStringLiteral("application/vnd.oasis.opendocument.formula"));
            writer.writeAttribute(prefix + QStringLiteral("full-path"), formulaName(number) + u'/');
            writer.writeEmptyElement(prefix + QStringLiteral("file-entry"));
            writer.writeAttribute(prefix + QStringLiteral("media-type"),
                                  QStringLiteral("text/xml"));
            writer.writeAttribute(prefix + QStringLiteral("full-path"),
                                  formulaName(number) + QStringLiteral("/content.xml"));
        }
    };
    return editXml(manifestXml, edits);
}

} // namespace

// Expects the package that writeOdfPackage made at this path. All changes are gathered in the open
// archive and written by zip_close; a Failure before that discards them and leaves the file as it
// was.
void finishOdtPackage(const QString& path, const OdtPage& page,
                      const std::vector<OdtFormula>& formulas) {
    int error = 0;
    Archive archive(zip_open(path.toLocal8Bit().constData(), 0, &error));
    if (!archive) {
        // There is no archive to ask for the reason when opening fails, so the text is made from
        // the error code and copied before the error object is released.
        zip_error_t reason;
        zip_error_init_with_code(&reason, error);
        const std::string text = zip_error_strerror(&reason);
        zip_error_fini(&reason);
        throw Failure(texts::fill(texts::odtUnopened, {text}));
    }
    const RepeatedPictures repeated = repeatedPictures(archive.get());
    removeEntries(archive.get(), repeated);
    // Works from the inside out: links to repeated pictures are redirected, paragraph properties
    // corrected, and the formula frames put in last.
    const QByteArray content = withFormulaObjects(
        keepParagraphsTogether(withPicturesOnce(readEntry(archive.get(), contentEntry), repeated)),
        formulas);
    QByteArray manifest =
        manifestWithStyles(manifestWithout(readEntry(archive.get(), manifestEntry), repeated));
    if (!formulas.empty())
        manifest = manifestWithFormulas(manifest, formulas.size());
    const QByteArray styles = numberedPageStyles(page);
    putEntry(archive.get(), contentEntry, content);
    putEntry(archive.get(), stylesEntry, styles);
    // A temporary in place of a kept array would leave libzip with a pointer to freed memory.
    std::vector<QByteArray> objects; // the archive reads them when it is closed
    objects.reserve(formulas.size());
    for (std::size_t number = 1; number <= formulas.size(); ++number) {
        // The XML declaration is added here, so the formula's MathML must come without one.
        objects.push_back(QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") +
                          formulas[number - 1].mathMl);
        putEntry(archive.get(),
                 (formulaName(number) + QStringLiteral("/content.xml")).toUtf8().constData(),
                 objects.back());
    }
    putEntry(archive.get(), manifestEntry, manifest);
    if (zip_close(archive.get()) != 0)
        failArchive(archive.get(), "cannot write the ODT");
    // A successful zip_close has already freed the archive, so the pointer is let go without a
    // second release. After a failed close the archive still exists, and the pointer discards it
    // as the Failure leaves.
    archive.release();
}

} // namespace kordemon::sheets
