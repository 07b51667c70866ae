#include "app/PictureClipboard.h"

#include "app/PictureMimeData.h"
#include "commands/PictureTexts.h"
#include "store/Error.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>

namespace kordemon {

std::optional<Image> QtPictureClipboard::image() {
    QElapsedTimer asking;
    asking.start();
    const auto unanswered = [&asking, this] {
        if (std::chrono::milliseconds(asking.elapsed()) >= m_unanswered)
            throw Error(texts::cannotOpenClipboard);
    };
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (const auto* own = qobject_cast<const PictureMimeData*>(data))
        return fromQImage(own->image());
    // One question for what the owner offers: Qt keeps a non-empty answer, but asks again, and
    // waits again, for every format it looks for when the owner did not answer.
    if (!data || data->formats().isEmpty()) {
        unanswered();
        return std::nullopt;
    }
    if (!data->hasImage())
        return std::nullopt;
    const auto image = qvariant_cast<QImage>(data->imageData());
    if (image.isNull()) {
        unanswered();
        return std::nullopt;
    }
    return fromQImage(image);
}

void QtPictureClipboard::setImage(const Image& image) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    if (!image.isNull())
        clipboard->setMimeData(new PictureMimeData(toQImage(image)));
}

} // namespace kordemon
