#pragma once

#include "pictures/Bmp.h"

#include <optional>
#include <string>

namespace kordemon {

class TTable;

// The picture file dialog: the confirmed file name as a full path, or nothing when cancelled.
class PictureDialog {
public:
    virtual ~PictureDialog() = default;
    virtual std::optional<std::string> execute() = 0;
};

// The plain message box of the program.
class PlainMessage {
public:
    virtual ~PlainMessage() = default;
    virtual void showMessage(const std::string& text) = 0;
};

// The system clipboard, as far as pictures go. Each call opens the clipboard for its one step;
// a clipboard that another program holds open raises "Cannot open clipboard".
class PictureClipboard {
public:
    virtual ~PictureClipboard() = default;
    // The bitmap the clipboard holds, or nothing when it holds none.
    virtual std::optional<Image> image() = 0;
    // Clears the clipboard and puts this one picture on it; a null image only clears it.
    virtual void setImage(const Image& image) = 0;
};

// The desktop's trash. A file that "Скопировать в файл" replaces goes there first, so the user
// gets the old content back as from any file manager.
class DesktopTrash {
public:
    virtual ~DesktopTrash() = default;
    // Moves the file into the trash and says where it now lies; nothing when no trash can take it
    // (the file is then untouched).
    virtual std::optional<std::string> moveToTrash(const std::string& path) = 0;
    // Returns a file that moveToTrash took to its name and forgets its trash entry; where that
    // cannot be done, the file stays in the trash.
    virtual void putBack(const std::string& trashed, const std::string& path) = 0;
};

// "Вставить из файла": in edit or insert state, the chosen file's bytes become the picture.
void insertPictureFromFile(TTable& table, PictureDialog& dialog, PlainMessage& message);
// "Вставить из буфера": in edit or insert state, the clipboard's bitmap becomes the picture.
void insertPictureFromClipboard(TTable& table, PictureClipboard& clipboard);
// "Скопировать в файл": the picture value, byte for byte, into the chosen file. A file it
// replaces goes to the trash, where a trash can take it.
void copyPictureToFile(TTable& table, PictureDialog& dialog, DesktopTrash& trash);
// "Скопировать в буфер": the picture value decoded from its first byte onto the clipboard.
void copyPictureToClipboard(TTable& table, PictureClipboard& clipboard);

// A picture with transparency as it looks on white paper: every viewer shows the same.
Image flattenedOntoWhite(Image image);

// The encoding a clipboard bitmap is stored in: 24 bits, flattened onto white.
std::string bitmapFileOf(const Image& image);

} // namespace kordemon
