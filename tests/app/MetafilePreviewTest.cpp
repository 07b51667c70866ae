#include "app/MetafileImage.h"
#include "app/PicturePreview.h"
#include "pictures/Bmp.h"
#include "pictures/Metafile.h"
#include "tests/support/NamedRows.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Both test pictures cover 100 x 100 logical units and draw, with no outlines unless noted:
// a red rectangle (10,10)-(40,40), a blue ellipse in (60,60)-(90,90), a green line 3 units
// wide from (10,80) to (40,80), a 1 x 1 magenta bitmap stretched over (60,10)-(90,40) and
// black text at (10,50).
constexpr std::uint32_t red = 0x0000FF, blue = 0xFF0000, green = 0x00FF00; // COLORREF order

struct Probe {
    int x;
    int y;
    QRgb colour;
};
const std::vector<Probe> probes = {
    {25, 25, qRgb(255, 0, 0)},   {75, 75, qRgb(0, 0, 255)},   {25, 80, qRgb(0, 255, 0)},
    {75, 25, qRgb(255, 0, 255)}, {5, 5, qRgb(255, 255, 255)}, {95, 50, qRgb(255, 255, 255)},
};

void put16(std::string& out, std::uint32_t value) {
    out += char(value & 0xFF);
    out += char(value >> 8 & 0xFF);
}

void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// A 1 x 1 magenta picture as a device-independent bitmap (no file header).
std::string magentaDib() {
    kordemon::Image image{1, 1, {}};
    image.pixels.assign(1, 0xFFFF00FF);
    return kordemon::encodeBmp(image, 24).substr(14);
}

class WmfWriter {
public:
    void record(std::uint16_t function, const std::vector<std::uint16_t>& params,
                const std::string& tail = {}) {
        const std::size_t words = 3 + params.size() + (tail.size() + 1) / 2;
        put32(m_records, std::uint32_t(words));
        put16(m_records, function);
        for (const std::uint16_t p : params)
            put16(m_records, p);
        m_records += tail;
        if (tail.size() % 2)
            m_records += '\0';
    }

    std::string finish() {
        record(0x0000, {});
        std::string out;
        put16(out, 1);      // in memory
        put16(out, 9);      // header words
        put16(out, 0x0300); // version
        put32(out, std::uint32_t((18 + m_records.size()) / 2));
        put16(out, 8); // objects
        put32(out, 64);
        put16(out, 0);
        return out + m_records;
    }

private:
    std::string m_records;
};

std::string testWmf() {
    WmfWriter w;
    w.record(0x020B, {0, 0});                          // window origin
    w.record(0x020C, {100, 100});                      // window extent (y, x)
    w.record(0x02FA, {5, 0, 0, 0, 0});                 // null pen: slot 0
    w.record(0x012D, {0});                             // select it
    w.record(0x02FC, {0, red & 0xFFFF, red >> 16, 0}); // red brush: slot 1
    w.record(0x012D, {1});
    w.record(0x041B, {40, 40, 10, 10}); // rectangle: bottom, right, top, left
    w.record(0x01F0, {1});              // delete the red brush: slot 1 is free again
    w.record(0x02FC, {0, blue & 0xFFFF, blue >> 16, 0}); // blue brush: slot 1
    w.record(0x012D, {1});
    w.record(0x0418, {90, 90, 60, 60});                       // ellipse
    w.record(0x02FA, {0, 3, 0, green & 0xFFFF, green >> 16}); // green pen: slot 2
    w.record(0x012D, {2});
    w.record(0x0325, {2, 10, 80, 40, 80}); // polyline: count, x, y, ...
    w.record(0x0F43, {0x0020, 0x00CC, 0, 1, 1, 0, 0, 30, 30, 10, 60}, magentaDib());
    w.record(0x0521, {4}, std::string("Text") + std::string{char(50), 0, char(10), 0});
    return w.finish();
}

class EmfWriter {
public:
    void record(std::uint32_t type, const std::vector<std::uint32_t>& fields,
                const std::string& tail = {}) {
        put32(m_records, type);
        put32(m_records, std::uint32_t(8 + fields.size() * 4 + (tail.size() + 3) / 4 * 4));
        for (const std::uint32_t f : fields)
            put32(m_records, f);
        m_records += tail;
        m_records.append((4 - tail.size() % 4) % 4, '\0');
        ++m_count;
    }

    std::string finish() {
        record(14, {0, 16, 20});
        std::string out;
        put32(out, 1);
        put32(out, 88);
        for (const std::uint32_t f : {0u, 0u, 99u, 99u, 0u, 0u, 2646u, 2646u})
            put32(out, f); // bounds, frame
        put32(out, 0x464D4520);
        put32(out, 0x10000);
        put32(out, std::uint32_t(88 + m_records.size()));
        put32(out, m_count + 1);
        put32(out, 4); // handles; reserved
        for (const std::uint32_t f : {0u, 0u, 0u, 1024u, 768u, 320u, 240u})
            put32(out, f);
        return out + m_records;
    }

private:
    std::string m_records;
    std::uint32_t m_count = 0;
};

std::string utf16(const std::string& ascii) {
    std::string out;
    for (const char c : ascii)
        put16(out, std::uint8_t(c));
    return out;
}

std::string testEmf() {
    EmfWriter w;
    w.record(37, {0x80000008});   // stock null pen
    w.record(39, {1, 0, red, 0}); // red brush as object 1
    w.record(37, {1});
    w.record(43, {10, 10, 40, 40}); // rectangle
    w.record(39, {2, 0, blue, 0});
    w.record(37, {2});
    w.record(42, {60, 60, 90, 90});    // ellipse
    w.record(38, {3, 0, 3, 0, green}); // green pen 3 wide as object 3
    w.record(37, {3});
    w.record(87, {0, 0, 0, 0, 2}, std::string{10, 0, 80, 0, 40, 0, 80, 0}); // polyline16
    const std::string dib = magentaDib();
    w.record(81, {0, 0, 0, 0, 60, 10, 0, 0, 1, 1, 80, 40, 120, 4, 0, 0x00CC0020, 30, 30}, dib);
    const std::string text = utf16("Text");
    w.record(84, {0, 0, 0, 0, 1, 0, 0, 10, 50, 4, 76, 0, 0, 0, 0, 0, 0}, text);
    return w.finish();
}

struct Shown {
    QImage picture;
    QString size;
    bool largerEnabled = false;
};

Shown previewOf(const std::string& bytes, const QString& name) {
    QTemporaryDir folder;
    const QString path = folder.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), qint64(bytes.size()));
    file.close();
    QWidget parent;
    kordemon::PicturePreview preview(&parent);
    preview.showFile(path);
    Shown shown;
    for (const QLabel* label : preview.findChildren<QLabel*>()) {
        if (!label->pixmap().isNull())
            shown.picture = label->pixmap().toImage();
        else if (!label->text().isEmpty())
            shown.size = label->text();
    }
    shown.largerEnabled = preview.findChild<QPushButton*>()->isEnabled();
    return shown;
}

bool hasDarkPixelIn(const QImage& image, const QRect& area) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < 100)
                return true;
    return false;
}

struct Sample {
    const char* name;
    std::string (*bytes)();
    const char* fileName;
};

class MetafilePreviewTest : public ::testing::TestWithParam<Sample> {};

TEST_P(MetafilePreviewTest, ShowsShapesFillsTextAndBitmapInTheirColoursAndPlaces) {
    const Shown shown = previewOf(GetParam().bytes(), QString::fromLatin1(GetParam().fileName));
    ASSERT_FALSE(shown.picture.isNull());
    EXPECT_EQ(shown.picture.size(), QSize(100, 100));
    EXPECT_EQ(shown.size, QStringLiteral("100 × 100"));
    EXPECT_TRUE(shown.largerEnabled);
    for (const Probe& p : probes) {
        SCOPED_TRACE(::testing::Message() << p.x << "," << p.y);
        EXPECT_EQ(shown.picture.pixel(p.x, p.y) | 0xFF000000, p.colour);
    }
    EXPECT_TRUE(hasDarkPixelIn(shown.picture, QRect(10, 50, 30, 12)));
}

INSTANTIATE_TEST_SUITE_P(Formats, MetafilePreviewTest,
                         ::testing::Values(Sample{"Wmf", testWmf, "drawing.wmf"},
                                           Sample{"Emf", testEmf, "drawing.EMF"}),
                         kordemon::testing::RowName());

struct Broken {
    const char* name;
    std::string bytes;
    const char* fileName;
};

class BrokenMetafileTest : public ::testing::TestWithParam<Broken> {};

TEST_P(BrokenMetafileTest, ShowsNothing) {
    const Shown shown = previewOf(GetParam().bytes, QString::fromLatin1(GetParam().fileName));
    EXPECT_TRUE(shown.picture.isNull());
    EXPECT_TRUE(shown.size.isEmpty());
    EXPECT_FALSE(shown.largerEnabled);
}

std::string withRecordSize(std::string wmf, std::uint32_t words) {
    std::string size;
    put32(size, words);
    wmf.replace(18, 4, size);
    return wmf;
}

INSTANTIATE_TEST_SUITE_P(
    Files, BrokenMetafileTest,
    ::testing::Values(Broken{"Empty", "", "empty.wmf"},
                      Broken{"Garbage", std::string(300, '\x5A'), "garbage.emf"},
                      Broken{"WmfHeaderCut", testWmf().substr(0, 12), "cut.wmf"},
                      Broken{"EmfHeaderCut", testEmf().substr(0, 60), "cut.emf"},
                      Broken{"WmfFirstRecordPastTheEnd", withRecordSize(testWmf(), 0x7FFFFFFF),
                             "long.wmf"},
                      Broken{"WmfFirstRecordEmpty", withRecordSize(testWmf(), 0), "zero.wmf"},
                      Broken{"EmfAfterItsHeaderCut", testEmf().substr(0, 100), "short.emf"}),
    kordemon::testing::RowName());

// A file of endless records is cut off at the record limit rather than read to the end, and a
// file of endless points at the point limit.
TEST(MetafileLimitsTest, RecordsAndPointsBeyondTheLimitsAreNotRead) {
    WmfWriter records;
    for (std::size_t i = 1; i < kordemon::maxMetafileRecords; ++i)
        records.record(0x0102, {1}); // background mode: draws nothing
    records.record(0x041B, {40, 40, 10, 10});
    records.record(0x041B, {40, 40, 10, 10});
    const auto cut = kordemon::parseMetafile(records.finish());
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->ops.size(), 1u);

    WmfWriter points;
    for (std::size_t i = 0; i < kordemon::maxMetafilePoints; ++i)
        points.record(0x0213, {std::uint16_t(i % 100), 7}); // line to: two points each
    const auto file = kordemon::parseMetafile(points.finish());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->ops.size(), kordemon::maxMetafilePoints / 2);
}

// A star of `count` points on the circle of radius 5000 around (5000, 5000), each joined to a
// point almost opposite it, so that every edge crosses nearly every other one. The picture
// covers 10000 x 10000 units, 1024 pixels wide when drawn.
constexpr int starSide = 10000;

std::vector<std::pair<std::int16_t, std::int16_t>> starPoints(int count) {
    std::vector<std::pair<std::int16_t, std::int16_t>> points;
    const double radius = starSide / 2.0;
    const double step = 2 * M_PI * (count / 2 - 1) / count;
    for (int i = 0; i < count; ++i)
        points.emplace_back(std::int16_t(std::lround(radius + radius * std::cos(i * step))),
                            std::int16_t(std::lround(radius + radius * std::sin(i * step))));
    return points;
}

// A red polygon outlined with a black pen `penWidth` units wide.
std::string wmfPolygon(const std::vector<std::pair<std::int16_t, std::int16_t>>& points,
                       std::uint16_t penWidth) {
    WmfWriter w;
    w.record(0x020B, {0, 0});
    w.record(0x020C, {starSide, starSide});
    w.record(0x02FA, {0, penWidth, 0, 0, 0}); // solid black pen: slot 0
    w.record(0x012D, {0});
    w.record(0x02FC, {0, red & 0xFFFF, red >> 16, 0}); // red brush: slot 1
    w.record(0x012D, {1});
    std::vector<std::uint16_t> params{std::uint16_t(points.size())};
    for (const auto& [x, y] : points) {
        params.push_back(std::uint16_t(x));
        params.push_back(std::uint16_t(y));
    }
    w.record(0x0324, params);
    return w.finish();
}

std::string emfPolygon(const std::vector<std::pair<std::int16_t, std::int16_t>>& points,
                       std::uint32_t penWidth) {
    EmfWriter w;
    w.record(9, {starSide, starSide});    // window extent
    w.record(38, {1, 0, penWidth, 0, 0}); // solid black pen as object 1
    w.record(37, {1});
    w.record(39, {2, 0, red, 0}); // red brush as object 2
    w.record(37, {2});
    std::string xy;
    for (const auto& [x, y] : points) {
        put16(xy, std::uint16_t(x));
        put16(xy, std::uint16_t(y));
    }
    w.record(86, {0, 0, 0, 0, std::uint32_t(points.size())}, xy); // polygon16
    return w.finish();
}

// A 4 KB file that froze the window for about a minute, in both formats, and the star of the
// most points a file may hold.
std::string hostileWmf() {
    return wmfPolygon(starPoints(1024), 100);
}

std::string hostileEmf() {
    return emfPolygon(starPoints(1024), 100);
}

std::string longestHostileWmf() {
    return wmfPolygon(starPoints(int(kordemon::maxMetafilePoints)), 100);
}

// Generous on purpose: the bound is what the user waits at most, and a loaded machine may
// stretch the last steps of drawing well past it.
constexpr qint64 drawingMargin = 2000;

class HostileMetafileTest : public ::testing::TestWithParam<Sample> {};

TEST_P(HostileMetafileTest, HoldsTheWindowNoLongerThanTheDrawingBound) {
    QElapsedTimer clock;
    clock.start();
    const Shown shown = previewOf(GetParam().bytes(), QString::fromLatin1(GetParam().fileName));
    EXPECT_LT(clock.elapsed(), kordemon::metafileDrawingMilliseconds + drawingMargin);
    EXPECT_FALSE(shown.picture.isNull());
}

INSTANTIATE_TEST_SUITE_P(
    SelfCrossingPolygon, HostileMetafileTest,
    ::testing::Values(Sample{"Wmf", hostileWmf, "star.wmf"}, Sample{"Emf", hostileEmf, "star.emf"},
                      Sample{"WmfOfMostPoints", longestHostileWmf, "long-star.wmf"}),
    kordemon::testing::RowName());

// A costly outline is drawn a band of rows at a time; the bands must join without a seam. A
// circle traced an odd number of times fills as one circle, but crosses each row many times.
TEST(MetafileBandsTest, CostlyOutlineIsFilledWithoutSeams) {
    constexpr int turns = 31, pointsPerTurn = 500;
    constexpr double radius = 4000;
    std::vector<std::pair<std::int16_t, std::int16_t>> circle;
    for (int i = 0; i < turns * pointsPerTurn; ++i) {
        const double angle = 2 * M_PI * i / pointsPerTurn;
        circle.emplace_back(std::int16_t(std::lround(starSide / 2 + radius * std::cos(angle))),
                            std::int16_t(std::lround(starSide / 2 + radius * std::sin(angle))));
    }
    const QImage image = kordemon::renderMetafile(wmfPolygon(circle, 0));
    ASSERT_EQ(image.size(), QSize(1024, 1024));
    const double centre = 512, edge = radius * 1024 / starSide;
    int wrong = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const double distance = std::hypot(x + 0.5 - centre, y + 0.5 - centre);
            const QRgb colour = image.pixel(x, y) | 0xFF000000;
            if ((distance < edge - 3 && colour != qRgb(255, 0, 0)) ||
                (distance > edge + 3 && colour != qRgb(255, 255, 255)))
                ++wrong;
        }
    EXPECT_EQ(wrong, 0);
}

} // namespace
