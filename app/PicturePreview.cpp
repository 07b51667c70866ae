/*
 * Loads the file selected in the picture dialog and shows it in a small pane, with its size and a
 * button for a larger view. showFile() picks a loader by the file's extension and keeps the full
 * picture in m_picture; the pane gets a shrunken copy, while showLarger() starts again from the
 * full one. A null image is the single sign of failure: whatever could not be loaded leaves the
 * pane empty and the button disabled.
 */
#include "app/PicturePreview.h"

#include "app/MetafileImage.h"
#include "app/PictureClipboard.h"
#include "pictures/Metafile.h"
#include "pictures/PictureValue.h"

#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace kordemon {

namespace {

const QString previewTitle = QStringLiteral("Просмотр");
const QString largerButton = QStringLiteral("Крупнее…");
const QString sizeText = QStringLiteral("%1 × %2");
constexpr int kPaneSize = 160;
// The larger preview shows at least this many pixels along a small picture's longer side.
constexpr int kLargerSide = 480;
// 64 * 1024 * 1024 = 67,108,864 bytes; a file of exactly this size is still loaded.
constexpr qint64 kLargestPreviewFile = 64 << 20;

// Bitmaps go through our own decoder, icons through Qt's reader, metafiles through our own
// drawing of them.
QImage loadByExtension(const QString& path) {
    const QFileInfo info(path);
    // Checked before anything is read, for every format. A folder, which the dialog also reports
    // as its current entry, ends here too.
    if (!info.isFile() || info.size() > kLargestPreviewFile)
        return {};
    const QString suffix = info.suffix().toLower();
    if (suffix == QLatin1String("bmp")) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = file.readAll();
        // The decoder reports bad data by throwing. This runs inside a Qt signal, so the exception
        // becomes a null image here.
        try {
            return toQImage(decodePicture(std::string_view(bytes.constData(), bytes.size())));
        } catch (const std::exception&) {
            return {};
        }
    }
    if (suffix == QLatin1String("ico")) {
        QImageReader reader(path, "ico");
        return reader.read();
    }
    if (suffix == QLatin1String("emf") || suffix == QLatin1String("wmf")) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // One byte past the limit, so an oversized file arrives longer than maxMetafileBytes
        // instead of cut to a length that looks allowed.
        const QByteArray bytes = file.read(qint64(maxMetafileBytes) + 1);
        return renderMetafile(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    }
    return {};
}

// A small picture is shown enlarged by a whole factor, so its pixels stay crisp squares.
QPixmap enlargedIfSmall(const QImage& picture) {
    // Whole-number division: a 32 × 16 icon gets 480 / 32 = 15 and becomes 480 × 240, while a side
    // above 240 gives 1 or 0, and max() makes that 1. The picture must not be null, as its longer
    // side is the divisor.
    const int factor = std::max(1, kLargerSide / std::max(picture.width(), picture.height()));
    const QImage shown = factor == 1
                             ? picture
                             : picture.scaled(picture.size() * factor, Qt::IgnoreAspectRatio,
                                              Qt::FastTransformation);
    return QPixmap::fromImage(shown);
}

} // namespace

PicturePreview::PicturePreview(QWidget* parent)
    : QWidget(parent)
    , m_image(new QLabel(this))
    , m_size(new QLabel(this))
    , m_larger(new QPushButton(largerButton, this)) {
    m_image->setFixedSize(kPaneSize, kPaneSize);
    m_image->setAlignment(Qt::AlignCenter);
    m_image->setFrameShape(QFrame::StyledPanel);
    m_size->setAlignment(Qt::AlignCenter);
    // Enabled only while m_picture holds an image, so showLarger(), reached through this button
    // alone, never meets a null one.
    m_larger->setEnabled(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_image);
    layout->addWidget(m_size);
    layout->addWidget(m_larger);
    layout->addStretch();
    connect(m_larger, &QPushButton::clicked, this, &PicturePreview::showLarger);
}

void PicturePreview::showFile(const QString& path) {
    m_picture = loadByExtension(path);
    m_larger->setEnabled(!m_picture.isNull());
    if (m_picture.isNull()) {
        m_image->clear();
        m_size->clear();
        return;
    }
    QPixmap pixmap = QPixmap::fromImage(m_picture);
    // Only shrinks: 640 × 320 becomes 160 × 80, and a 32 × 32 icon stays as it is. The text below
    // gives the size before shrinking, which for a metafile is that of its drawing.
    if (pixmap.width() > kPaneSize || pixmap.height() > kPaneSize)
        pixmap = pixmap.scaled(kPaneSize, kPaneSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    m_image->setPixmap(pixmap);
    m_size->setText(sizeText.arg(m_picture.width()).arg(m_picture.height()));
}

void PicturePreview::showLarger() {
    QDialog window(this);
    window.setWindowTitle(previewTitle);
    auto* label = new QLabel;
    // Before setWidget(), which sizes the label to its content at that moment and takes ownership
    // of it.
    label->setPixmap(enlargedIfSmall(m_picture));
    auto* area = new QScrollArea(&window);
    area->setWidget(label);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(area);
    const QSize shown = label->pixmap().size();
    // Leaves 40 pixels for margins and frame: a 480 × 240 picture opens at 520 × 280, and a 1024 ×
    // 1024 one at 1000 × 800 with scroll bars.
    window.resize(std::min(shown.width() + 40, 1000), std::min(shown.height() + 40, 800));
    window.exec();
}

} // namespace kordemon
