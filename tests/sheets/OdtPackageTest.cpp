/*
 * Checks the finishing of an ODT file: the XML inside it is mended, page styles are added and
 * listed in the manifest, and repeated pictures are merged. The XML steps are first tested alone
 * on small documents, then together on real archives. Each archive test writes a package into a
 * temporary folder with libzip, has it finished in place, and reads it back entry by entry. XML is
 * mostly compared as parsed elements and not as bytes, so a different but equal way of writing it
 * passes. The failure tests expect an exception for unreadable XML, a cut picture, a file that is
 * no archive and a full disk.
 */
#include "sheets/OdtPackage.h"
#include "sheets/SheetError.h"
#include "tests/support/NamedRows.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QXmlStreamReader>

#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace kordemon::sheets {
namespace {

const QByteArray foNamespace = "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0";
const QByteArray styleNamespace = "urn:oasis:names:tc:opendocument:xmlns:style:1.0";

// The elements of the XML as paths ("a/b/c"), each with its attributes by qualified name.
std::multimap<QString, std::map<QString, QString>> elementsOf(const QByteArray& xml) {
    // A multimap, because several elements can share a path. Entries with equal keys keep the
    // order in which they were added, so equal_range gives such elements in document order; the
    // test of repeated pictures relies on this.
    std::multimap<QString, std::map<QString, QString>> elements;
    QXmlStreamReader reader(xml);
    QStringList path;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            // Names keep their prefix, so a test must ask for "style:name" and not "name".
            // Namespace declarations are not among the reader's attributes and are not compared.
            path << reader.qualifiedName().toString();
            std::map<QString, QString> attributes;
            for (const QXmlStreamAttribute& attribute : reader.attributes())
                attributes[attribute.qualifiedName().toString()] = attribute.value().toString();
            elements.emplace(path.join('/'), attributes);
        } else if (reader.isEndElement()) {
            path.removeLast();
        }
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return elements;
}

// The text of the first element at the path.
QString textAt(const QByteArray& xml, const QString& wanted) {
    // Returns at the first match, with entities such as &amp; already resolved. A path that is not
    // there gives an empty string, the same as an element without text.
    QXmlStreamReader reader(xml);
    QStringList path;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            path << reader.qualifiedName().toString();
            if (path.join('/') == wanted)
                return reader.readElementText();
        } else if (reader.isEndElement()) {
            path.removeLast();
        }
    }
    return QString();
}

// Makes both the input and the expected document, so the two differ in the attributes under test
// and nothing else. The prefix is a parameter because XML lets a document bind any prefix to a
// namespace. The text is put in as it is, so the caller must escape it.
QByteArray paragraphStyle(const QByteArray& foPrefix, const QByteArray& properties,
                          const QByteArray& text = "Задача") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content "
           "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:style=\"" +
           styleNamespace + "\" xmlns:" + foPrefix + "=\"" + foNamespace +
           "\"><style:style style:name=\"p6\" style:family=\"paragraph\">"
           "<style:paragraph-properties " +
           properties + "/></style:style><office:text>" + text +
           "</office:text></office:document-content>";
}

struct KeepCase {
    const char* name;
    QByteArray foPrefix;
    QByteArray properties;
    QByteArray expectedProperties;
};

class KeepTogether : public ::testing::TestWithParam<KeepCase> {};

TEST_P(KeepTogether, WritesTheValueWriterReads) {
    const KeepCase& c = GetParam();
    // Parsed elements are compared, so the function is free to write quotes or empty elements in
    // its own way, but an attribute that is lost, added or changed anywhere is noticed.
    const QByteArray result = keepParagraphsTogether(paragraphStyle(c.foPrefix, c.properties));
    EXPECT_EQ(elementsOf(result), elementsOf(paragraphStyle(c.foPrefix, c.expectedProperties)))
        << result.toStdString();
    EXPECT_EQ(textAt(result, "office:document-content/office:text"), "Задача");
}

// "true" must become "always" under any prefix bound to the formatting namespace, here fo and xsl.
// A value that is already valid, such as "auto", stays, and a paragraph without the attribute does
// not gain one.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeepTogether,
    ::testing::Values(
        KeepCase{"QtsTrue", "fo", R"(fo:margin-top="9pt" fo:keep-together="true")",
                 R"(fo:margin-top="9pt" fo:keep-together="always")"},
        KeepCase{"AnyPrefixOfTheNamespace", "xsl", R"(xsl:keep-together="true")",
                 R"(xsl:keep-together="always")"},
        KeepCase{"AutoStays", "fo", R"(fo:keep-together="auto")", R"(fo:keep-together="auto")"},
        KeepCase{"NoneStaysNone", "fo", R"(fo:text-align="center")", R"(fo:text-align="center")"}),
    kordemon::testing::RowName());

TEST(KeepTogetherText, WordingThatLooksLikeTheAttributeIsLeftAlone) {
    // A plain replacement of bytes would change this text as well, since it looks just like the
    // attribute. The escaped & and < must also survive being read and written again.
    const QByteArray result = keepParagraphsTogether(
        paragraphStyle("fo", "", R"(fo:keep-together="true" &amp; a &lt; b)"));
    EXPECT_EQ(textAt(result, "office:document-content/office:text"),
              R"(fo:keep-together="true" & a < b)");
}

TEST(KeepTogetherText, XmlThatCannotBeReadIsAFailure) {
    // Neither element is closed, so the reader reaches the end of the data in the middle of the
    // document.
    EXPECT_THROW(keepParagraphsTogether("<office:document-content><unclosed>"), Failure);
}

// Lists the package itself and content.xml but not styles.xml, which is what the manifest tests
// expect to be added.
const QByteArray qtManifest =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manifest:manifest "
    "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
    "manifest:version=\"1.2\">\n"
    " <manifest:file-entry manifest:media-type=\"application/vnd.oasis.opendocument.text\" "
    "manifest:full-path=\"/\"/>\n"
    " <manifest:file-entry manifest:media-type=\"text/xml\" manifest:full-path=\"content.xml\"/>\n"
    "</manifest:manifest>";

// Each full-path the manifest lists, with its media type.
std::map<QString, QString> manifestEntries(const QByteArray& manifest) {
    std::map<QString, QString> entries;
    const auto elements = elementsOf(manifest);
    // The paths come in document order. The map keeps one entry per full path, so a path listed
    // twice makes it smaller than the range, and the check below reports that.
    const auto [first, last] = elements.equal_range("manifest:manifest/manifest:file-entry");
    for (auto it = first; it != last; ++it)
        entries[it->second.at("manifest:full-path")] = it->second.at("manifest:media-type");
    EXPECT_EQ(std::size_t(std::distance(first, last)), entries.size()) << "a path listed twice";
    return entries;
}

TEST(Manifest, ListsStylesOnce) {
    const QByteArray once = manifestWithStyles(qtManifest);
    const std::map<QString, QString> expected{{"/", "application/vnd.oasis.opendocument.text"},
                                              {"content.xml", "text/xml"},
                                              {"styles.xml", "text/xml"}};
    EXPECT_EQ(manifestEntries(once), expected);
    // A manifest that already lists the styles must come back byte for byte the same, so a second
    // run adds no second entry.
    EXPECT_EQ(manifestWithStyles(once), once);
}

// The size and margins are in millimetres, and QMarginsF takes them as left, top, right, bottom:
// 15 is the top margin and 12 the bottom one. Unequal values make a swapped pair show up in the
// test.
const OdtPage a4{QSizeF(210, 297), QMarginsF(20, 15, 20, 12), "DejaVu Serif", 10};

TEST(PageStyles, TheDefaultMasterPageIsTheSheetsA4WithThePageNumberInItsFooter) {
    const auto elements = elementsOf(numberedPageStyles(a4));
    const QString master = "office:document-styles/office:master-styles/style:master-page";
    // The count is asserted before find() is used, because with no such element the iterator would
    // be the end and must not be read.
    ASSERT_EQ(elements.count(master), 1u);
    const auto& masterPage = elements.find(master)->second;
    EXPECT_EQ(masterPage.at("style:name"), "Standard");
    EXPECT_EQ(elements.count(master + "/style:footer/text:p/text:page-number"), 1u);

    const QString layout = "office:document-styles/office:automatic-styles/style:page-layout";
    ASSERT_EQ(elements.count(layout), 1u);
    // The master page refers to its layout by name. If the two names differed, the page size and
    // margins would not apply to it.
    EXPECT_EQ(elements.find(layout)->second.at("style:name"),
              masterPage.at("style:page-layout-name"));
    const std::map<QString, QString> page =
        elements.find(layout + "/style:page-layout-properties")->second;
    // Lengths are written with one decimal and their unit, so 210 becomes "210.0mm".
    EXPECT_EQ(page.at("fo:page-width"), "210.0mm");
    EXPECT_EQ(page.at("fo:page-height"), "297.0mm");
    EXPECT_EQ(page.at("fo:margin-left"), "20.0mm");
    EXPECT_EQ(page.at("fo:margin-top"), "15.0mm");
    EXPECT_EQ(page.at("fo:margin-bottom"), "12.0mm");
}

// --- the package: made here as Qt's writer makes it (mimetype stored first, the rest deflated)

struct Entry {
    std::string name;
    QByteArray data;
    // Stored means without compression, so the entry's bytes stand in the file as they are.
    bool stored;
};

void writePackage(const QString& path, const std::vector<Entry>& entries) {
    int error = 0;
    zip_t* archive = zip_open(path.toLocal8Bit().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const Entry& entry : entries) {
        // The last argument, 0, leaves the buffer with the caller. libzip reads it when the
        // archive is closed and not here, so the entries must live until zip_close has returned.
        zip_source_t* source =
            zip_source_buffer(archive, entry.data.constData(), zip_uint64_t(entry.data.size()), 0);
        const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, 0);
        ASSERT_GE(index, 0);
        zip_set_file_compression(archive, zip_uint64_t(index),
                                 entry.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }
    // The file is written at this point. When closing fails, the archive stays open, which is why
    // its error text can still be read for the message.
    ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

// The package's entries in their order, with their data and whether each is stored.
std::vector<Entry> readPackage(const QString& path) {
    std::vector<Entry> entries;
    int error = 0;
    // ZIP_CHECKCONS makes libzip check the archive more strictly as it opens it, so a package with
    // headers that disagree fails here.
    zip_t* archive = zip_open(path.toLocal8Bit().constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    EXPECT_NE(archive, nullptr) << "libzip error " << error;
    if (!archive)
        return entries;
    // Going by index gives the entries in the order of the archive's directory, which the test of
    // the package's order depends on.
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, zip_uint64_t(i), 0, &stat);
        // The buffer is made without filling it and has the entry's full size, so one read must
        // deliver exactly that many bytes; the check on the read makes sure of it.
        QByteArray data(qsizetype(stat.size), Qt::Uninitialized);
        zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
        EXPECT_EQ(zip_fread(file, data.data(), stat.size), zip_int64_t(stat.size));
        zip_fclose(file);
        entries.push_back({stat.name, data, stat.comp_method == ZIP_CM_STORE});
    }
    // Closes the archive without writing anything, which is enough after reading.
    zip_discard(archive);
    return entries;
}

QByteArray fileBytes(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    return QByteArray::fromStdString(
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

const QByteArray odtType = "application/vnd.oasis.opendocument.text";

// Twenty thousand bytes of a PNG's data between its signature and its end chunk: as whole as the
// package's check looks.
QByteArray wholePicture() {
    // 8 + 20000 + 8 = 20016 bytes. It is no image that could be decoded; it has just the right
    // beginning and end. The last 8 bytes are the end chunk's name and checksum, so cutting off 8
    // bytes removes exactly the mark of a complete picture.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(20000, '\x7f') +
           QByteArray("IEND\xae\x42\x60\x82", 8);
}

TEST(Package, MendedWithTheMimetypeStoredFirstAndThePictureAsItWas) {
    QTemporaryDir folder;
    const QString path = folder.filePath("sheet.odt");
    const QByteArray picture = wholePicture();
    writePackage(path,
                 {{"mimetype", odtType, true},
                  {"Pictures/Picture1", picture, false},
                  {"META-INF/manifest.xml", qtManifest, false},
                  {"content.xml", paragraphStyle("fo", R"(fo:keep-together="true")"), false}});

    // The package is finished in place, under the same path, so what is read below has replaced
    // what was written above.
    finishOdtPackage(path, a4);

    const std::vector<Entry> entries = readPackage(path);
    std::vector<std::string> names;
    std::map<std::string, QByteArray> data;
    for (const Entry& entry : entries) {
        names.push_back(entry.name);
        data[entry.name] = entry.data;
        // Checks both directions: the mimetype must not be compressed, and each other entry must
        // be, the new styles.xml included.
        EXPECT_EQ(entry.stored, entry.name == "mimetype") << entry.name;
    }
    // The entries keep their order and styles.xml comes last. ODF wants the mimetype first, so
    // that programs find it at a fixed place.
    EXPECT_EQ(names,
              (std::vector<std::string>{"mimetype", "Pictures/Picture1", "META-INF/manifest.xml",
                                        "content.xml", "styles.xml"}));
    EXPECT_EQ(data["Pictures/Picture1"], picture);
    EXPECT_TRUE(data["content.xml"].contains(R"(fo:keep-together="always")"));
    // What goes into the package must be byte for byte what the page style function gives for the
    // same page.
    EXPECT_EQ(data["styles.xml"], numberedPageStyles(a4));
    EXPECT_EQ(manifestEntries(data["META-INF/manifest.xml"]).count("styles.xml"), 1u);
    // What tools that recognise an ODF file by its first bytes read: the mimetype's local header
    // with no extra field, then its text.
    EXPECT_EQ(fileBytes(path).mid(30, 8 + odtType.size()), "mimetype" + odtType);
}

// Qt's writer stores a picture each time the text shows it; the package keeps one of each.
TEST(Package, APictureShownTwiceIsStoredOnce) {
    QTemporaryDir folder;
    const QString path = folder.filePath("sheet.odt");
    const QByteArray picture = wholePicture();
    // Has the same length, signature and end as the first picture and differs in the bytes
    // between, so comparing sizes or beginnings would wrongly merge the two.
    const QByteArray other = wholePicture().replace('\x7f', '\x10');
    const auto frame = [](const char* name) {
        return QByteArray("<draw:frame draw:name=\"p\"><draw:image xlink:href=\"") + name +
               "\"/></draw:frame>";
    };
    const QByteArray content =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
        "xmlns:xlink=\"http://www.w3.org/1999/xlink\"><office:text>" +
        frame("Pictures/Picture1") + frame("Pictures/Picture2") + frame("Pictures/Picture3") +
        "</office:text></office:document-content>";
    QByteArray manifest = qtManifest;
    // Each round puts its entry just before the closing tag, so the three pictures are listed in
    // order after the entries already there.
    for (const char* name : {"Pictures/Picture1", "Pictures/Picture2", "Pictures/Picture3"})
        manifest.replace("</manifest:manifest>",
                         QByteArray(" <manifest:file-entry manifest:media-type=\"image/png\" "
                                    "manifest:full-path=\"") +
                             name + "\"/>\n</manifest:manifest>");
    // Pictures 1 and 3 have the same bytes and 2 has others. The equal ones are not neighbours, so
    // a comparison with just the previous picture would miss them.
    writePackage(path, {{"mimetype", odtType, true},
                        {"Pictures/Picture1", picture, false},
                        {"Pictures/Picture2", other, false},
                        {"Pictures/Picture3", picture, false},
                        {"META-INF/manifest.xml", manifest, false},
                        {"content.xml", content, false}});

    finishOdtPackage(path, a4);

    std::map<std::string, QByteArray> data;
    for (const Entry& entry : readPackage(path))
        data[entry.name] = entry.data;
    // Of two equal pictures the first one stays, so Picture3 goes and the name Picture1 remains
    // valid.
    EXPECT_EQ(data.count("Pictures/Picture3"), 0u);
    EXPECT_EQ(data["Pictures/Picture1"], picture);
    EXPECT_EQ(data["Pictures/Picture2"], other);
    std::vector<QString> shown;
    const auto images = elementsOf(data["content.xml"]);
    const auto [first, last] =
        images.equal_range("office:document-content/office:text/draw:frame/draw:image");
    for (auto it = first; it != last; ++it)
        shown.push_back(it->second.at("xlink:href"));
    // All three frames remain. The third now points to Picture1; left as it was, it would refer to
    // an entry that is no longer in the package.
    EXPECT_EQ(shown, (std::vector<QString>{"Pictures/Picture1", "Pictures/Picture2",
                                           "Pictures/Picture1"}));
    const std::map<QString, QString> listed = manifestEntries(data["META-INF/manifest.xml"]);
    EXPECT_EQ(listed.count("Pictures/Picture1"), 1u);
    EXPECT_EQ(listed.count("Pictures/Picture2"), 1u);
    // An entry for the removed picture would make the manifest list a file the package does not
    // have.
    EXPECT_EQ(listed.count("Pictures/Picture3"), 0u);
}

// The ODF writer stores a picture its image writer failed to finish as it got it.
TEST(Package, APictureCutShortIsAFailure) {
    QTemporaryDir folder;
    const QString path = folder.filePath("sheet.odt");
    // chopped(8) takes away the end chunk and nothing else. The archive around it is in order, so
    // the failure must come from a look at the picture's own data.
    writePackage(path,
                 {{"mimetype", odtType, true},
                  {"Pictures/Picture1", wholePicture().chopped(8), false},
                  {"META-INF/manifest.xml", qtManifest, false},
                  {"content.xml", paragraphStyle("fo", R"(fo:keep-together="true")"), false}});
    EXPECT_THROW(finishOdtPackage(path, a4), Failure);
}

TEST(Package, NotAnArchiveIsAFailureAndLeftAsItWas) {
    QTemporaryDir folder;
    const QString path = folder.filePath("sheet.odt");
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before the next line reads it.
    std::ofstream(path.toStdString()) << "not a zip";
    EXPECT_THROW(finishOdtPackage(path, a4), Failure);
    EXPECT_EQ(fileBytes(path), "not a zip");
}

// The ODF writer goes on after a write fails and says it succeeded; a full disk (here the device
// that is always full) must still be a failure, and a writable file a package.
TEST(Package, AWriteThatFailsInsideTheOdfWriterIsAFailure) {
    // Has to be set before the application object is made, since Qt chooses its platform there.
    // "offscreen" needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QGuiApplication takes argc by reference and goes on using argc and argv, so they must live
    // at least as long as it does; static storage ensures that.
    static int argc = 1;
    static char name[] = "kvexdb_odt_tests";
    static char* argv[] = {name, nullptr};
    const QGuiApplication application(argc, argv);
    QTextDocument document;
    // One hundred thousand letters of two bytes each in UTF-8, so the writer has real content to
    // put out.
    document.setPlainText(QString(100000, u'ж'));
    // Opening /dev/full succeeds and each write to it fails for lack of space, so the error comes
    // up during writing and not at the start.
    EXPECT_THROW(writeOdfPackage(document, QStringLiteral("/dev/full")), Failure);
    QTemporaryDir folder;
    const QString path = folder.filePath("sheet.odt");
    // The same document goes to an ordinary file, which shows that the failure above came from the
    // device and not from the document. A ZIP archive starts with the letters "PK".
    writeOdfPackage(document, path);
    EXPECT_TRUE(fileBytes(path).startsWith("PK"));
}

} // namespace
} // namespace kordemon::sheets
