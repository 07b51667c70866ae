#pragma once

#include <QByteArray>
#include <QMarginsF>
#include <QSizeF>
#include <QString>

#include <map>
#include <vector>

class QTextDocument;

// Mends what Qt's ODF writer leaves out of a text document, in the package it wrote: the page
// (size, margins, a footer with the page number) and paragraphs that Writer keeps on one page.
namespace kordemon::sheets {

struct OdtPage {
    QSizeF sizeMm;
    QMarginsF marginsMm;
    QString fontFamily;
    qreal pageNumberPoints;
};

// A formula for the package: its MathML, and the room it takes in the line.
struct OdtFormula {
    QByteArray mathMl;
    QSizeF sizeMm;
};

// Marks in the text where formula N (from 1) goes: private-use characters no wording holds.
inline constexpr char16_t formulaMarkStart = 0xE010;
inline constexpr char16_t formulaMarkEnd = 0xE011;

// Writes the document as an ODT package at path through Qt's ODF writer. Throws Failure with the
// reason when any write failed: the writer itself does not look, and closing the file forgets.
void writeOdfPackage(QTextDocument& document, const QString& path);

// content.xml with Qt's keep-together value "true", which Writer ignores, written as the
// "always" that ODF defines. Throws Failure for XML that cannot be read.
QByteArray keepParagraphsTogether(const QByteArray& contentXml);

// The manifest with styles.xml listed, once. Throws Failure for XML that cannot be read.
QByteArray manifestWithStyles(const QByteArray& manifestXml);

// styles.xml: the default master page of the given size and margins, its footer the page number.
QByteArray numberedPageStyles(const OdtPage& page);

// content.xml with each formula mark replaced by a frame holding the formula's object, named
// FormulaN, as large as its size says.
QByteArray withFormulaObjects(const QByteArray& contentXml,
                              const std::vector<OdtFormula>& formulas);

// Pictures that Qt's writer stored again, as it does each time the text shows a picture: each
// name with the name of the first picture that has the same bytes.
using RepeatedPictures = std::map<QString, QString>;

// content.xml with each picture frame that shows a repeated picture showing the first instead.
QByteArray withPicturesOnce(const QByteArray& contentXml, const RepeatedPictures& repeated);

// The manifest without the repeated pictures.
QByteArray manifestWithout(const QByteArray& manifestXml, const RepeatedPictures& repeated);

// Rewrites the ODT package at path with the above, each formula as an office formula object
// (FormulaN/content.xml, listed in the manifest) and each picture once; its other entries, the
// stored mimetype first among them, are copied as they are. Throws Failure with the reason, and
// for a picture that is not a whole PNG or JPEG.
void finishOdtPackage(const QString& path, const OdtPage& page,
                      const std::vector<OdtFormula>& formulas = {});

} // namespace kordemon::sheets
