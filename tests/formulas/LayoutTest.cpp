/*
 * Checks where formulas are placed when laid out, drawn and set into a text document. The geometry
 * tests parse a source, lay it out into a Box and compare the positions of its text runs and
 * strokes, with the baseline at y = 0 and y growing downwards. One test draws whole formulas and
 * compares the pixels with stored images. The last ones insert wording into a QTextDocument and
 * check the characters that stand for the formulas and the line they share.
 */
#include "formulas/FormulaLayout.h"
#include "formulas/FormulaText.h"

#include "tests/app/QtApplication.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace kordemon::formula {
namespace {

// A Run of text; gtest's tests have a Run of their own.
using TextRun = Run;

QFont bodyFont() {
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPointSizeF(12);
    return font;
}

// The null device means no particular resolution is asked for. `display` chooses between a formula
// on its own line and the smaller form used inside a line.
Box laidOut(const char* source, bool display = true) {
    return layOut(parse(source), bodyFont(), nullptr, display);
}

// Returns the first run with exactly this text, so a repeated letter gives its leftmost or topmost
// use in these formulas. The reference points into the box: a temporary Box serves only within the
// same expression.
const TextRun& runOf(const Box& box, const QString& text) {
    const auto run = std::find_if(box.runs.begin(), box.runs.end(),
                                  [&](const TextRun& r) { return r.text == text; });
    if (run == box.runs.end())
        throw std::runtime_error("no run " + text.toStdString());
    return *run;
}

TEST(FormulaLayout, AFractionHasItsNumeratorAboveTheBarAndItsDenominatorBelow) {
    const Box box = laidOut("\\frac{a+1}{2}");
    // Has to be an ASSERT: front() on an empty list is undefined, so the test must stop here.
    ASSERT_EQ(box.strokes.size(), 1u);
    const QRectF bar = box.strokes.front().path.boundingRect();
    const TextRun& numerator = runOf(box, "a");
    const TextRun& denominator = runOf(box, "2");
    // A run's `at` is the start of its baseline, so a smaller y is higher up.
    EXPECT_LT(numerator.at.y(), bar.top());
    EXPECT_GT(denominator.at.y(), bar.bottom());
    EXPECT_LT(bar.center().y(), 0); // on the axis, above the baseline
    EXPECT_LE(bar.left(), numerator.at.x());
    // "1" is the last run of the numerator, so together with the check on "a" the bar reaches from
    // the first sign to the last.
    EXPECT_GE(bar.right(), runOf(box, "1").at.x());
    // Strictly greater, since the letter itself rises above its baseline.
    EXPECT_GT(box.ascent, -numerator.at.y());
    EXPECT_GE(box.descent, denominator.at.y());
    // In the line its parts are smaller than apart.
    EXPECT_LT(runOf(laidOut("\\frac{a+1}{2}", false), "a").font.pointSizeF(),
              numerator.font.pointSizeF());
}

TEST(FormulaLayout, ScriptsAreSmallerAndRaisedOrLowered) {
    const Box box = laidOut("x_1^2");
    const TextRun& base = runOf(box, "x");
    const TextRun& sub = runOf(box, "1");
    const TextRun& sup = runOf(box, "2");
    EXPECT_TRUE(base.font.italic());
    EXPECT_LT(sup.font.pointSizeF(), base.font.pointSizeF());
    EXPECT_LT(sup.at.y(), base.at.y());
    EXPECT_GT(sub.at.y(), base.at.y());
    EXPECT_GT(sup.at.x(), base.at.x());
    // With both scripts present they stand one above the other, not one after the other.
    EXPECT_DOUBLE_EQ(sup.at.x(), sub.at.x());
}

TEST(FormulaLayout, ARootSignCoversItsRadicandAndItsIndexSitsOnTheSign) {
    const Box box = laidOut("\\sqrt[3]{27}");
    ASSERT_EQ(box.strokes.size(), 1u);
    const QRectF sign = box.strokes.front().path.boundingRect();
    const TextRun& radicand = runOf(box, "27");
    const TextRun& index = runOf(box, "3");
    EXPECT_LT(sign.left(), radicand.at.x());
    EXPECT_GT(sign.right(), radicand.at.x());
    // The baseline less the capital height is about the top of the digits, so the sign must reach
    // above them.
    EXPECT_LT(sign.top(), radicand.at.y() - QFontMetricsF(radicand.font).capHeight());
    EXPECT_LT(index.at.x(), radicand.at.x());
    EXPECT_LT(index.at.y(), 0);
}

TEST(FormulaLayout, SpacesBinarySignsButNotASignThatOpensAnOperand) {
    const Box box = laidOut("-a - b");
    // The typed hyphen is laid out as the true minus sign U+2212, and the search has to use that
    // character.
    const TextRun& unary = runOf(box, "−");
    const TextRun& a = runOf(box, "a");
    // Starts at the second run to step over the leading sign, which has the same text.
    const auto binary = std::find_if(box.runs.begin() + 1, box.runs.end(),
                                     [](const TextRun& r) { return r.text == "−"; });
    ASSERT_NE(binary, box.runs.end());
    const QFontMetricsF metrics(unary.font);
    // The sign that opens the operand touches its letter: "a" begins exactly where the minus ends.
    EXPECT_NEAR(a.at.x(), unary.at.x() + metrics.horizontalAdvance("−"), 0.01);
    // After "a" there must be more than the letter's own width plus a tenth, which is the space
    // put before a binary sign.
    EXPECT_GT(binary->at.x(), a.at.x() + metrics.horizontalAdvance("a") * 1.1);
}

TEST(FormulaLayout, ASystemStacksItsLinesBesideOneBrace) {
    const Box box = laidOut("\\begin{cases} x + y = 5 \\\\ x - y = 1 \\end{cases}");
    // The brace is a single stroke however many lines it spans.
    ASSERT_EQ(box.strokes.size(), 1u);
    const QRectF brace = box.strokes.front().path.boundingRect();
    const TextRun& five = runOf(box, "5");
    const TextRun& one = runOf(box, "1");
    EXPECT_GT(one.at.y(), five.at.y());
    // The brace must enclose both lines, from above the digits of the first to below the baseline
    // of the second.
    EXPECT_LT(brace.top(), five.at.y() - QFontMetricsF(five.font).capHeight());
    EXPECT_GT(brace.bottom(), one.at.y());
    EXPECT_LT(brace.right(), runOf(box, "x").at.x() + 0.01);
}

TEST(FormulaLayout, AFormulaThatCannotBeParsedShowsAsTypedInItsColour) {
    const Box box = layOutAsTyped(QStringLiteral("\\frac{1}{"), bodyFont(), nullptr);
    // The source stays in one piece, with its backslash and braces, instead of being split into
    // the part that could be read and the rest.
    ASSERT_EQ(box.runs.size(), 1u);
    EXPECT_EQ(box.runs.front().text, QStringLiteral("\\frac{1}{"));
    // A default QColor is invalid, so this shows that a colour was really set.
    EXPECT_TRUE(box.runs.front().color.isValid());
    ASSERT_EQ(box.strokes.size(), 1u); // the underline
}

// A formula drawn on a white image at 150 dpi, black on white, with a margin.
QImage drawn(const char* source) {
    // The size of the final image is known only after the layout, yet the layout needs the
    // resolution. This one-pixel image exists to carry it.
    QImage measure(1, 1, QImage::Format_RGB32);
    // 150 / 0.0254 m = 5905.5, rounded up.
    constexpr int dotsPerMetre = 5906; // 150 dpi
    measure.setDotsPerMeterX(dotsPerMetre);
    measure.setDotsPerMeterY(dotsPerMetre);
    const Box box = layOut(parse(source), bodyFont(), &measure, true);
    constexpr int margin = 4;
    // Rounded up so that a fraction of a pixel is not cut off: a width of 100.2 gives 101 + 8 =
    // 109.
    QImage image(int(std::ceil(box.width)) + 2 * margin,
                 int(std::ceil(box.ascent + box.descent)) + 2 * margin, QImage::Format_RGB32);
    // Must match `measure`: fonts sized in points scale with the resolution, and the text would
    // otherwise not fit its layout.
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::black);
    // draw() takes the baseline's position, so the ascent is added to bring the top of the box to
    // the margin.
    draw(painter, box, QPointF(margin, margin + box.ascent));
    return image;
}

// The share of pixels whose grey differs by more than a quarter.
double differingShare(const QImage& drawnImage, const QImage& reference) {
    // Images of different size count as wholly different, which also keeps the loops from reading
    // outside the smaller one.
    if (drawnImage.size() != reference.size())
        return 1;
    int differing = 0;
    for (int y = 0; y < drawnImage.height(); ++y)
        for (int x = 0; x < drawnImage.width(); ++x)
            differing +=
                std::abs(qGray(drawnImage.pixel(x, y)) - qGray(reference.pixel(x, y))) > 64;
    return double(differing) / (drawnImage.width() * drawnImage.height());
}

// A few formulas as they looked when they were checked by eye; a change of font version may move
// a pixel here and there, a change of layout moves many.
TEST(FormulaLayout, LooksAsTheReferenceImagesShow) {
    const std::vector<std::pair<const char*, const char*>> references{
        {"fraction-root", "x = \\frac{-b \\pm \\sqrt{b^2 - 4ac}}{2a}"},
        {"system", "\\begin{cases} x + y = 5, \\\\ 2x - y = 1. \\end{cases}"},
        {"geometry", "\\angle A = 30^\\circ,\\ \\overline{AB} \\perp \\vec{a},\\ "
                     "\\overset{\\smile}{AC}"},
    };
    const QString folder = QStringLiteral(KORDEMON_FORMULA_REFERENCES);
    for (const auto& [name, source] : references) {
        SCOPED_TRACE(name);
        const QImage image = drawn(source);
        const QString path = folder + u'/' + QString::fromUtf8(name) + QStringLiteral(".png");
        const QImage reference(path);
        // A missing or unreadable file gives a null image. The ASSERT ends the whole test, so the
        // formulas after it are not compared.
        ASSERT_FALSE(reference.isNull()) << path.toStdString();
        const double share = differingShare(image, reference.convertToFormat(QImage::Format_RGB32));
        // Two pixels in a hundred: an image of 200 by 50 may differ in fewer than 200. On failure
        // the drawn image is saved to the temporary folder, to be looked at beside the reference.
        EXPECT_LT(share, 0.02);
        if (share >= 0.02)
            image.save(
                QDir::temp().filePath(QString::fromUtf8(name) + QStringLiteral("-drawn.png")));
    }
}

// The document places each formula on the line's baseline, however tall it is.
TEST(FormulaText, FormulasSitOnTheBaselineOfTheirLine) {
    QTextDocument document;
    // Called before any wording is inserted, so that the document can already place the formulas
    // when it lays them out.
    enableFormulas(document);
    QTextCharFormat format;
    format.setFont(bodyFont());
    QTextCursor cursor(&document);
    insertWording(cursor, QStringLiteral("Дробь $\\frac{1}{2}$ и $x^2$, цена $20."), format);
    // Wide enough for the sentence to stay on one line, which is the line that lineAt(0) returns
    // below.
    document.setTextWidth(2000);
    const QTextBlock block = document.firstBlock();
    // Each formula takes one character in the text; the lone dollar of the price makes none.
    EXPECT_EQ(block.text().count(QChar::ObjectReplacementCharacter), 2);
    EXPECT_TRUE(block.text().endsWith(QStringLiteral("цена $20.")));
    const QTextLine line = block.layout()->lineAt(0);
    // Laid out as inside a line, because single dollars were used; the larger form would give the
    // wrong height to compare with.
    const Box fraction = laidOut("\\frac{1}{2}", false);
    // The line is as tall above and below its baseline as the fraction needs, and no taller.
    EXPECT_GE(line.ascent(), fraction.ascent - 0.5);
    EXPECT_GE(line.descent(), fraction.descent - 0.5);
    EXPECT_LT(line.ascent(), fraction.ascent + QFontMetricsF(bodyFont()).xHeight());

    QImage image(2000, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    document.drawContents(&painter);
    painter.end();
    // The fraction bar is drawn: a dark row of pixels above the line's baseline.
    const int baseline = int(line.y() + line.ascent() + document.documentMargin());
    bool barAbove = false;
    for (int y = baseline - int(fraction.ascent); y < baseline && !barAbove; ++y) {
        int dark = 0;
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 128;
        // The bar is at least about as wide as the digit it divides, so its row has a dark share
        // of 0.8 digit widths or more; the upper limit of 60 turns away rows that are dark for
        // much longer.
        barAbove = dark > QFontMetricsF(bodyFont()).horizontalAdvance("1") * 0.8 && dark < 60;
    }
    EXPECT_TRUE(barAbove);
}

TEST(FormulaText, AFormulaApartHasALineOfItsOwn) {
    QTextDocument document;
    enableFormulas(document);
    QTextCursor cursor(&document);
    insertWording(cursor, QStringLiteral("Вычислите: $$\\sqrt{16}$$ Ответ дайте целым."),
                  QTextCharFormat());
    const QString text = document.firstBlock().text();
    // The spaces around the dollars give way to line separators. These keep the sentence in one
    // block, where paragraph breaks would have left firstBlock() with its beginning only.
    const QString expected = QStringLiteral("Вычислите:") + QChar::LineSeparator +
                             QChar::ObjectReplacementCharacter + QChar::LineSeparator +
                             QStringLiteral("Ответ дайте целым.");
    EXPECT_EQ(text, expected);
}

} // namespace
} // namespace kordemon::formula
