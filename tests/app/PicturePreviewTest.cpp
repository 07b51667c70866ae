/*
 * Measures how far the preview's larger window scales a picture. A one-colour BMP of the wanted
 * size goes to a temporary folder, the widget shows it, a click on its button opens a modal
 * dialog, and a queued timer reads the pixmap's size there and closes it.
 */
#include "app/PicturePreview.h"

#include "pictures/Bmp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// The size of the picture the "Крупнее…" window shows for a picture of this size.
QSize largerPreviewOf(QSize size) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("p.bmp"));
    kordemon::Image image{size.width(), size.height(), {}};
    image.pixels.assign(std::size_t(size.width()) * std::size_t(size.height()), 0xFF336699);
    const std::string bytes = kordemon::encodeBmp(image, 24);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes.data(), qint64(bytes.size()));
    file.close();

    QWidget parent;
    kordemon::PicturePreview preview(&parent);
    preview.showFile(path);
    QSize shown;
    // Queued before the click, because the modal dialog holds up mouseClick until reject() closes
    // it. Without a dialog, shown stays invalid and the comparison fails.
    QTimer::singleShot(0, [&] {
        auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!window)
            return;
        for (const QLabel* label : window->findChildren<QLabel*>())
            if (!label->pixmap().isNull())
                shown = label->pixmap().size();
        window->reject();
    });
    QTest::mouseClick(preview.findChild<QPushButton*>(), Qt::LeftButton);
    return shown;
}

TEST(PicturePreviewTest, LargerWindowEnlargesSmallPicturesByAWholeFactor) {
    struct Case {
        QSize picture;
        QSize shown;
    };
    // The factors are 30, 4, 2 and 1; 161 x 3 would be 483, past the 480 the first case reaches.
    for (const Case& c : {Case{{16, 16}, {480, 480}}, Case{{100, 50}, {400, 200}},
                          Case{{161, 20}, {322, 40}}, Case{{600, 300}, {600, 300}}}) {
        SCOPED_TRACE(testing::Message() << c.picture.width() << "x" << c.picture.height());
        EXPECT_EQ(largerPreviewOf(c.picture), c.shown);
    }
}

} // namespace
