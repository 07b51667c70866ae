#pragma once

#include "PictureCommands.h"

#include <QImage>

namespace kordemon {

QImage toQImage(const Image& image);
QImage toQImage(Image&& image);
Image fromQImage(const QImage& image);

// The system clipboard through Qt: "holds a bitmap" means it offers an image Qt can read.
class QtPictureClipboard : public PictureClipboard {
public:
    std::optional<Image> image() override;
    void setImage(const Image& image) override;
};

} // namespace kordemon
