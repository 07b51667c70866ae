/*
 * Moves pictures between the table's Dec field, files and the clipboard. The two inserting
 * commands do nothing unless the table is in edit or insert state; the two copying ones do not ask
 * for the state. Clipboard images cross through a memory stream as BMP bytes.
 */
#include "PictureCommands.h"

#include "Error.h"
#include "PictureTexts.h"
#include "Table.h"

#include <algorithm>

namespace kordemon {

namespace {

bool isEditing(const TTable& table) {
    return table.State() == TDataSetState::dsEdit || table.State() == TDataSetState::dsInsert;
}

} // namespace

void insertPictureFromFile(TTable& table, PictureDialog& dialog, PlainMessage& message) {
    if (!isEditing(table))
        return;
    if (const auto fileName = dialog.execute())
        table.Dec().LoadFromFile(*fileName);
    else
        message.showMessage(texts::tryAgain);
}

std::string bitmapFileOf(const Image& image) {
    // A single pixel whose top byte is not 0xFF, say 0x80FF0000, is enough for 32 bits; an image
    // without pixels counts as opaque.
    const bool opaque = std::all_of(image.pixels.begin(), image.pixels.end(),
                                    [](std::uint32_t pixel) { return pixel >> 24 == 0xFF; });
    return encodeBmp(image, opaque ? 24 : 32);
}

void insertPictureFromClipboard(TTable& table, PictureClipboard& clipboard) {
    if (!isEditing(table))
        return;
    const auto image = clipboard.image();
    if (!image)
        throw Error(texts::unsupportedClipboardFormat);
    TMemoryStream stream;
    stream.Write(bitmapFileOf(*image));
    table.Dec().LoadFromStream(stream);
}

void copyPictureToFile(TTable& table, PictureDialog& dialog) {
    if (const auto fileName = dialog.execute())
        table.Dec().SaveToFile(*fileName);
}

void copyPictureToClipboard(TTable& table, PictureClipboard& clipboard) {
    TMemoryStream stream;
    table.Dec().SaveToStream(stream);
    // The saving wrote to the stream, so the reading has to start again at its first byte.
    stream.setPosition(0);
    clipboard.setImage(decodeBmp(stream.readToEnd()));
}

} // namespace kordemon
