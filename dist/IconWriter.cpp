// Writes the installed icons from the drawing behind the window's icon, so that they never differ:
// hicolor PNGs in every size a desktop asks for and a scalable SVG.
// usage: kordemon_icons OUTPUT_FOLDER ICON_NAME

#include "app/Images.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::array pngSizes{16, 24, 32, 48, 64, 128, 256};
constexpr int svgUnits = 256;

// Makes the folder on the way and returns an empty path when that fails, which writeIcons checks
// before writing. With root "out" and size folder "16x16" the file lands in
// out/hicolor/16x16/apps.
QString iconPath(const QString& root, const QString& sizeFolder, const QString& fileName) {
    const QString folder =
        root + QStringLiteral("/hicolor/") + sizeFolder + QStringLiteral("/apps");
    if (!QDir().mkpath(folder))
        return {};
    return folder + QLatin1Char('/') + fileName;
}

bool writePng(const QString& path, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    kordemon::paintApplicationIcon(painter, size);
    // The painter must let go of the image before it is saved and destroyed.
    painter.end();
    return image.save(path, "PNG");
}

bool writeSvg(const QString& path, const QString& title) {
    QSvgGenerator svg;
    svg.setFileName(path);
    svg.setTitle(title);
    svg.setResolution(96);
    svg.setSize(QSize(svgUnits, svgUnits));
    svg.setViewBox(QRect(0, 0, svgUnits, svgUnits));
    QPainter painter;
    // Painting cannot begin when the generator fails to open its file, for example in a folder
    // without write permission.
    if (!painter.begin(&svg))
        return false;
    kordemon::paintApplicationIcon(painter, svgUnits);
    return painter.end();
}

// The result is false in every case, so a caller can report and give up in one return statement.
bool fail(const QString& path) {
    std::fprintf(stderr, "kordemon_icons: cannot write %s\n", qPrintable(path));
    return false;
}

bool writeIcons(const QString& root, const QString& name) {
    for (int size : pngSizes) {
        // Both %1 marks take the same number: 48 gives 48x48.
        const QString folder = QStringLiteral("%1x%1").arg(size);
        const QString path = iconPath(root, folder, name + QStringLiteral(".png"));
        // The first failure ends the run and leaves the icons already written in place. An empty
        // path has nothing to report, so the folder is named instead.
        if (path.isEmpty() || !writePng(path, size))
            return fail(path.isEmpty() ? root + QLatin1Char('/') + folder : path);
    }
    const QString svgPath =
        iconPath(root, QStringLiteral("scalable"), name + QStringLiteral(".svg"));
    if (svgPath.isEmpty() || !writeSvg(svgPath, name))
        return fail(svgPath.isEmpty() ? root : svgPath);
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fputs("usage: kordemon_icons OUTPUT_FOLDER ICON_NAME\n", stderr);
        // 2 keeps a wrong call apart from an icon that could not be written.
        return 2;
    }
    return writeIcons(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]))
               ? EXIT_SUCCESS
               : EXIT_FAILURE;
}
