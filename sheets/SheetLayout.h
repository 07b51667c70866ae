#pragma once

#include "Collection.h"
#include "SheetError.h"

#include <QImage>
#include <QString>
#include <QTextCursor>

#include <functional>
#include <string>
#include <vector>

// How a worksheet looks, and the two ways it is written: PDF painted page by page, ODT as one
// Qt text document whose pictures are read from the collection only while it is written out.
namespace kordemon::sheets {

struct SheetPlan {
    QString title;
    bool numberedVariants = false; // "Вариант 1", "Вариант 2"... above each variant
    std::vector<std::vector<int>> variants; // task IDs in sheet order
};

// Told after each task that is in the output; also told of a picture that cannot be read.
struct SheetReport {
    std::function<void(std::size_t done, std::size_t total)> progress;
    std::function<void(int id, const std::string& reason)> unreadablePicture;
};

// The picture value as an image to print; a null image for an empty value. Throws Error for a
// value that is not a picture.
QImage printableImage(std::string_view pictureValue);

// Writes the sheet into the open file descriptor. Throws WriteFailure when the writer fails,
// Failure when the collection cannot be read.
void writePdfSheet(Collection& collection, const SheetPlan& plan, int fd,
                   const SheetReport& report);
void writeOdtSheet(Collection& collection, const SheetPlan& plan, int fd,
                   const SheetReport& report);

} // namespace kordemon::sheets
