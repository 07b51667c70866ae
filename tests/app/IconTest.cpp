// The installed icons are painted by paintApplicationIcon; the window's icon must be that drawing.

#include "app/Images.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

namespace {

QImage painted(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so whatever the painter leaves uncovered would
    // differ from run to run.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    kordemon::paintApplicationIcon(painter, size);
    painter.end();
    return image;
}

TEST(ApplicationIcon, TheWindowIconIsTheDrawingOfTheInstalledIcons) {
    const QIcon icon = kordemon::applicationIcon();
    for (int size : {16, 24, 32, 48}) {
        // QImage equality also compares the format, so the pixmap is brought to the one painted()
        // uses.
        const QImage window =
            icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // QIcon may return a pixmap smaller than the size asked for.
        ASSERT_EQ(window.size(), QSize(size, size));
        EXPECT_EQ(window, painted(size)) << size << " px";
    }
}

} // namespace
