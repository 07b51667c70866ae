/*
 * Moves pictures between a task's Dec field and files or the clipboard. Files are loaded and saved
 * by the field itself, while clipboard pictures are flattened and encoded as BMP on the way in and
 * decoded on the way out. Both inserts do nothing unless the table is being edited; the copies
 * have no such condition.
 */
#include "commands/PictureCommands.h"

#include "commands/PictureTexts.h"
#include "store/Error.h"
#include "store/Table.h"

namespace kordemon {

void insertPictureFromFile(TTable& table, PictureDialog& dialog, PlainMessage& message) {
    if (!table.Editing())
        return;
    if (const auto fileName = dialog.execute())
        table.Dec().LoadFromFile(*fileName);
    else
        message.showMessage(texts::tryAgain);
}

namespace {

std::uint32_t overWhite(std::uint32_t pixel) {
    const std::uint32_t alpha = pixel >> 24;
    const auto channel = [&](int shift) {
        const std::uint32_t value = (pixel >> shift) & 0xFF;
        // Blends towards 255, and adding 127 rounds to the nearest value. Black at alpha 128 gives
        // (0 + 32385 + 127) / 255 = 127; the shift applies last.
        return (value * alpha + 255 * (255 - alpha) + 127) / 255 << shift;
    };
    return 0xFF000000 | channel(16) | channel(8) | channel(0);
}

} // namespace

Image flattenedOntoWhite(Image image) {
    for (std::uint32_t& pixel : image.pixels)
        pixel = overWhite(pixel);
    // Every pixel now has alpha 255.
    image.hasAlpha = false;
    return image;
}

std::string bitmapFileOf(const Image& image) {
    return encodeBmp(flattenedOntoWhite(image), 24);
}

void insertPictureFromClipboard(TTable& table, PictureClipboard& clipboard) {
    if (!table.Editing())
        return;
    const auto image = clipboard.image();
    if (!image)
        throw Error(texts::unsupportedClipboardFormat);
    TMemoryStream stream;
    stream.Write(bitmapFileOf(*image));
    table.Dec().LoadFromStream(stream);
}

void copyPictureToFile(TTable& table, PictureDialog& dialog, DesktopTrash& trash) {
    const SetAside intoTheTrash{
        [&trash](const std::string& path) { return trash.moveToTrash(path); },
        [&trash](const std::string& trashed, const std::string& path) {
            trash.putBack(trashed, path);
        }};
    if (const auto fileName = dialog.execute())
        table.Dec().SaveToFile(*fileName, intoTheTrash);
}

void copyPictureToClipboard(TTable& table, PictureClipboard& clipboard) {
    TMemoryStream stream;
    table.Dec().SaveToStream(stream);
    // Writing left the position at the end, so reading must restart from the first byte.
    stream.setPosition(0);
    clipboard.setImage(decodeBmp(stream.readToEnd()));
}

} // namespace kordemon
