#pragma once

#include <QByteArray>
#include <QMarginsF>
#include <QSizeF>
#include <QString>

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

// Rewrites the ODT package at path with the three above; its other entries, the stored mimetype
// first among them, are copied as they are. Throws Failure with the reason.
void finishOdtPackage(const QString& path, const OdtPage& page);

} // namespace kordemon::sheets
