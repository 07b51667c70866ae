// The pictures of a sheet as its files store them: in fewer bits only where every pixel keeps its
// colour, the same picture once in a file however many variants show it, every ODT picture a PNG
// that decodes to the task's picture, made on other threads in the sheet's order.
#include "sheets/SheetPictures.h"
#include "pictures/Bmp.h"
#include "sheets/SheetError.h"
#include "sheets/SheetLayout.h"
#include "tests/support/NamedRows.h"
#include "tests/support/TaskFile.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zip.h>

#include <atomic>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace kordemon::sheets {
namespace {

// googletest runs SetUp before the first test and TearDown after the last, so one QGuiApplication
// spans the whole run instead of being built anew by each test that paints.
class QtGuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override { m_application = std::make_unique<QGuiApplication>(m_argc, m_argv); }
    void TearDown() override { m_application.reset(); }

private:
    // QGuiApplication holds a reference to the count and keeps the argument pointers, so both must
    // outlive it. Declared before m_application, these members are also destroyed after it.
    int m_argc = 1;
    // An array rather than a literal, because argv needs a writable char*. The 21 characters and
    // their terminator fit in the 24 bytes.
    char m_name[24] = "sheets_pictures_tests";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QGuiApplication> m_application;
};

// The initialiser registers the environment during static initialisation, before the tests are
// run. googletest takes ownership of it and deletes it, so nothing here may.
[[maybe_unused]] const auto* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtGuiEnvironment);

constexpr QRgb white = 0xFFFFFFFF;
constexpr QRgb black = 0xFF000000;
constexpr QRgb navy = 0xFF123456;

// A line drawing as the collections hold them: lines of one colour on white.
QImage drawing(QRgb ink, int width = 240, int height = 160) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(white);
    for (int x = 0; x < width; ++x) {
        // Multiplying before dividing keeps the integer slope: at 240 by 160, x = 120 gives 120 *
        // 159 / 239 = 79, and x = 239 gives 159, the last row. A width of 1 would divide by zero.
        image.setPixel(x, x * (height - 1) / (width - 1), ink);
        image.setPixel(x, height / 2, ink);
    }
    return image;
}

QImage withColours(int count) {
    QImage image(64, 64, QImage::Format_RGB32);
    // The 4096 pixels go through the colours in turn, so each of up to 257 appears. qRgb keeps
    // eight bits a channel: in the 257-colour case index 256 wraps to red 0, but its green of 128
    // still sets it apart from index 0.
    for (int i = 0; i < image.width() * image.height(); ++i)
        image.setPixel(i % 64, i / 64, qRgb(i % count, (i % count) / 2, 7));
    return image;
}

QImage translucent() {
    QImage image = drawing(navy).convertToFormat(QImage::Format_ARGB32);
    // At x = 3 the diagonal lies in row 1, so this pixel was plain white. Its half alpha cannot be
    // held by RGB32, which is why both expected formats for this picture stay ARGB32.
    image.setPixel(3, 3, qRgba(0, 0, 0, 128));
    return image;
}

bool samePixels(const QImage& a, const QImage& b) {
    // Palette indices and unused alpha bytes mean different things in different formats. Bringing
    // both images to ARGB32 first makes the comparison one of colours, not of storage.
    return a.convertToFormat(QImage::Format_ARGB32) == b.convertToFormat(QImage::Format_ARGB32);
}

struct FormatCase {
    const char* name;
    QImage image;
    QImage::Format indexed;       // what exactlyIndexed makes of it
    QImage::Format blackAndWhite; // what exactlyBlackAndWhite makes of it
};

class ExactFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ExactFormats, KeepEveryPixelInTheFewestBitsTheyNeed) {
    const FormatCase& c = GetParam();
    const QImage indexed = exactlyIndexed(c.image);
    EXPECT_EQ(indexed.format(), c.indexed);
    EXPECT_TRUE(samePixels(indexed, c.image));
    // Where a picture has other colours than black and white, the expected format is the one it
    // came in, so the conversion must hand it back unreduced instead of rounding its colours.
    const QImage blackAndWhite = exactlyBlackAndWhite(c.image);
    EXPECT_EQ(blackAndWhite.format(), c.blackAndWhite);
    EXPECT_TRUE(samePixels(blackAndWhite, c.image));
}

// 256 and 257 colours stand on either side of what an 8-bit palette can hold. OneColour is qRgb(0,
// 0, 7), close to black but not black, so one bit is exact only with a palette of its own.
// AllBlack is the single pixel at (0, 0), where the diagonal starts.
INSTANTIATE_TEST_SUITE_P(
    Pictures, ExactFormats,
    ::testing::Values(
        FormatCase{"BlackAndWhite", drawing(black), QImage::Format_Mono, QImage::Format_Mono},
        FormatCase{"TwoColours", drawing(navy), QImage::Format_Mono, QImage::Format_RGB32},
        FormatCase{"OneColour", withColours(1), QImage::Format_Mono, QImage::Format_RGB32},
        FormatCase{"AllBlack", drawing(black).copy(0, 0, 1, 1), QImage::Format_Mono,
                   QImage::Format_Mono},
        FormatCase{"TwoHundredFiftySixColours", withColours(256), QImage::Format_Indexed8,
                   QImage::Format_RGB32},
        FormatCase{"TwoHundredFiftySevenColours", withColours(257), QImage::Format_RGB32,
                   QImage::Format_RGB32},
        FormatCase{"Translucent", translucent(), QImage::Format_ARGB32, QImage::Format_ARGB32}),
    testing::RowName{});

// Runs a poppler tool; its standard output.
QByteArray run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    // Also false when the program could not be started, so a missing tool fails the test here. The
    // expectation does not stop the function, and callers may get empty output.
    EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0)
        << program.toStdString() << ": " << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

// The page as poppler prints it at the sheet's resolution.
QByteArray printed(const QString& pdf) {
    // With no output name after the PDF, pdftoppm writes the pages to standard output, which is
    // what run returns.
    return run(QStringLiteral("pdftoppm"),
               {QStringLiteral("-r"), QString::number(sheetResolution), pdf});
}

QByteArray pdfWithPicture(const QString& path, const QImage& picture) {
    {
        // The inner scope ends the painter and then the writer, which completes the file on disk.
        // Poppler would otherwise read an unfinished PDF.
        QPdfWriter writer(path);
        writer.setResolution(sheetResolution);
        QPainter painter(&writer);
        // Without this hint the PDF engine may store a colour picture as JPEG, and its altered
        // pixels would no longer match the one-bit version.
        painter.setRenderHint(QPainter::LosslessImageRendering);
        // The scale is 3.125 both ways (750 / 240 and 500 / 160) and the corner is fractional, so
        // picture pixels do not line up with printed ones and a difference in resampling would
        // show.
        painter.drawImage(QRectF(123.4, 150.7, 750, 500), picture);
    }
    return printed(path);
}

// The one-bit picture is what the engine compresses 24 times faster; on paper it is the same.
TEST(PdfPictures, ABlackAndWhitePictureInOneBitPrintsAsItsTwentyFourBitPixels) {
    const QTemporaryDir folder;
    const QImage picture = drawing(black);
    const QByteArray asRgb = pdfWithPicture(folder.filePath("rgb.pdf"), picture);
    const QByteArray asOneBit =
        pdfWithPicture(folder.filePath("bit.pdf"), exactlyBlackAndWhite(picture));
    EXPECT_NE(
        testing::readFile(folder.filePath("bit.pdf").toStdString()).find("/BitsPerComponent 1"),
        std::string::npos);
    // Two failed runs would both give empty output and compare equal, so one side must be shown to
    // hold something.
    EXPECT_FALSE(asRgb.isEmpty());
    // Compared inside EXPECT_TRUE so that a mismatch does not print two whole pages of raw pixels.
    EXPECT_TRUE(asOneBit == asRgb);
}

std::string pictureValue(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    // Pixels lie row by row without padding, so (x, y) is at y * width + x. The cast comes first
    // so that the product is computed in std::size_t.
    Image pixels{rgb.width(), rgb.height(), Pixels(std::size_t(rgb.width()) * rgb.height())};
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            pixels.pixels[std::size_t(y) * rgb.width() + x] = rgb.pixel(x, y);
    return encodeBmp(pixels, 24);
}

// Two tasks with pictures, one black and white, one navy on white, each in both variants.
class SheetWithPictures : public ::testing::Test {
protected:
    void SetUp() override {
        testing::createTaskFile(m_folder / "Kvex.db",
                                {{"Чёрно-белый рисунок.", 1, 1, pictureValue(m_blackAndWhite)},
                                 {"Цветной рисунок.", 1, 1, pictureValue(m_coloured)}});
        m_plan.title = QStringLiteral("Рисунки");
        // The second variant shows the same two tasks in reverse order, so each picture is needed
        // twice and a file that stored it per use would hold four.
        m_plan.variants = {{1, 2}, {2, 1}};
    }

    std::string written(const std::string& name) {
        const std::string path = (m_folder / name).string();
        Collection collection((m_folder / "Kvex.db").string());
        // The descriptor is opened and closed here; the sheet writers only receive it. The suffix
        // of the name alone chooses between PDF and ODT.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (name.ends_with(".pdf"))
            writePdfSheet(collection, m_plan, fd, {});
        else
            writeOdtSheet(collection, m_plan, fd, {});
        ::close(fd);
        return path;
    }

    testing::TemporaryFolder m_folder;
    const QImage m_blackAndWhite = drawing(black);
    // The size differs from the other picture's 240 by 160, which lets a test recognise this one
    // by its size alone.
    const QImage m_coloured = drawing(navy, 180, 120);
    SheetPlan m_plan;
};

std::size_t countOf(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

TEST_F(SheetWithPictures, APdfHoldsEachPictureOnceAndBlackAndWhiteInOneBit) {
    const std::string pdf = written("sheet.pdf");
    const std::string bytes = testing::readFile(pdf);
    EXPECT_EQ(countOf(bytes, "/Subtype /Image"), 2u);
    // Only the black and white picture is in one bit here. Navy on white would fit a two-colour
    // palette too, but the PDF keeps it in more bits.
    EXPECT_EQ(countOf(bytes, "/BitsPerComponent 1"), 1u);
    // Each stored picture is the task's, pixel for pixel.
    const QString prefix = QString::fromStdString((m_folder / "picture").string());
    run(QStringLiteral("pdfimages"), {QStringLiteral("-png"), QString::fromStdString(pdf), prefix});
    // pdfimages numbers its files in the order it meets the pictures; task 1 opens the first
    // variant, so its picture is 000.
    EXPECT_TRUE(samePixels(QImage(prefix + "-000.png"), m_blackAndWhite));
    EXPECT_TRUE(samePixels(QImage(prefix + "-001.png"), m_coloured));
}

// The entries of an archive whose names start so, with their bytes.
std::vector<QByteArray> entriesOf(const std::string& path, std::string_view prefix) {
    std::vector<QByteArray> entries;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, nullptr);
    EXPECT_NE(archive, nullptr);
    // The expectation above does not end the function, so the loop tests the archive again before
    // using it.
    for (zip_int64_t i = 0; archive && i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, zip_uint64_t(i), 0, &stat);
        if (!std::string_view(stat.name).starts_with(prefix))
            continue;
        QByteArray data(qsizetype(stat.size), Qt::Uninitialized);
        zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
        zip_fread(file, data.data(), stat.size);
        zip_fclose(file);
        entries.push_back(data);
    }
    zip_discard(archive);
    return entries;
}

TEST_F(SheetWithPictures, AnOdtStoresEachPictureOnceAsAOneBitPngOfItsPixels) {
    const std::vector<QByteArray> pictures = entriesOf(written("sheet.odt"), "Pictures/");
    ASSERT_EQ(pictures.size(), 2u);
    const QImage expected[] = {m_blackAndWhite, m_coloured};
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(pictures[i].startsWith("\x89PNG"));
        // The 8-byte signature, the header chunk's length and type (4 each) and the width and
        // height (4 each) come first, which puts the bit depth at byte 24 and the colour type at
        // 25.
        EXPECT_EQ(int(pictures[i][24]), 1); // bits per pixel
        EXPECT_EQ(int(pictures[i][25]), 3); // from a palette
        EXPECT_TRUE(samePixels(QImage::fromData(pictures[i]), expected[i]));
    }
}

// Tasks come in the sheet's order, a picture that cannot be read says why, the same task is the
// same image, and a failure while a picture is made stops the sheet at its task.
TEST_F(SheetWithPictures, TasksComeInOrderWithTheirPicturesMadeOnce) {
    Collection collection((m_folder / "Kvex.db").string());
    // Atomic because pictures are made on other threads while the count is read on this one.
    std::atomic<int> prepared = 0;
    TasksAhead tasks(
        collection, {2, 1, 2, 1},
        [&prepared](std::string value) {
            ++prepared;
            return decodedPicture(std::move(value));
        },
        2);
    const ReadyTask first = tasks.next();
    const ReadyTask second = tasks.next();
    const ReadyTask third = tasks.next();
    EXPECT_EQ(first.id, 2);
    EXPECT_EQ(first.text, "Цветной рисунок.");
    EXPECT_EQ(second.id, 1);
    EXPECT_TRUE(samePixels(second.picture.image, m_blackAndWhite));
    // Equal cache keys mean that both images share one set of pixels; a second decoding would give
    // equal pixels under another key.
    EXPECT_EQ(third.picture.image.cacheKey(), first.picture.image.cacheKey());
    EXPECT_EQ(tasks.next().picture.image.cacheKey(), second.picture.image.cacheKey());
    EXPECT_EQ(prepared, 2);
}

TEST_F(SheetWithPictures, AFailureWhileAPictureIsMadeStopsAtItsTask) {
    // Two bytes cannot be a picture, so task 1 gets a problem text, while task 2 keeps its good
    // one.
    testing::RawDb(m_folder / "Kvex.db").exec("UPDATE Kvex SET Dec = X'0102' WHERE ID = 1");
    Collection collection((m_folder / "Kvex.db").string());
    TasksAhead tasks(
        collection, {1, 2},
        [](std::string value) {
            PreparedPicture picture = decodedPicture(std::move(value));
            // Only task 2's picture has this size. Its exception must wait for the second next(),
            // even if the picture is made before the first task is taken.
            if (picture.image.size() == QSize(180, 120))
                throw WriteFailure("no room");
            return picture;
        },
        2);
    EXPECT_FALSE(tasks.next().picture.problem.empty());
    EXPECT_THROW(tasks.next(), WriteFailure);
}

} // namespace
} // namespace kordemon::sheets
