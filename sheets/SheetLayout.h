#pragma once

#include "sheets/Collection.h"
#include "sheets/SheetError.h"

#include <QImage>
#include <QPagedPaintDevice>
#include <QString>
#include <QTextCursor>
#include <QTextDocument>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// How a worksheet looks, and the two ways it is written: PDF painted page by page, ODT as one
// Qt text document whose pictures are read from the collection only while it is written out.
namespace kordemon::sheets {

// Where a sheet prints the tasks' answers: nowhere, on a key page after the variants (one line of
// answers per variant), or after each task with its solution (a teacher's copy).
enum class Answers { None, Key, After };

struct SheetPlan {
    QString title;
    bool numberedVariants = false; // "Вариант 1", "Вариант 2"... above each variant
    std::vector<std::vector<int>> variants; // task IDs in sheet order
    Answers answers = Answers::None;
    QString className; // printed with the title; empty: none
};

// Told after each task that is in the output; also told of a picture that cannot be read.
struct SheetReport {
    std::function<void(std::size_t done, std::size_t total)> progress;
    std::function<void(int id, const std::string& reason)> unreadablePicture;
};

// The picture value as an image to print; a null image for an empty value. Throws Error for a
// value that is not a picture, std::bad_alloc where there is no memory for the image.
QImage printableImage(std::string_view pictureValue);

// The task's picture to print, or a null image when it has none or it cannot be read, which the
// report is told.
QImage taskPicture(int id, const std::string& value, const SheetReport& report);

// The resolution the sheet is laid out at, on paper as in the PDF: the same line breaks
// everywhere.
inline constexpr int sheetResolution = 300;

// One task laid out for the screen as the sheet prints it: the sheet's font, its line width and
// the picture at its printed size, numbered 1.
std::unique_ptr<QTextDocument> taskOnScreen(int id, const Collection::Content& content,
                                            const SheetReport& report);

// A4 with the sheet's margins, on the PDF writer or a printer.
void setSheetPage(QPagedPaintDevice& device);

// Paints the sheet on the pages of a device whose page and resolution are the sheet's: the PDF
// writer, a printer or the print preview, so that all three show the same. Throws WriteFailure
// when the device fails, Failure when the collection cannot be read.
void paintSheet(Collection& collection, const SheetPlan& plan, QPagedPaintDevice& device,
                const SheetReport& report);

// Writes the sheet into the open file descriptor. Throws WriteFailure when the writer fails,
// Failure when the collection cannot be read.
void writePdfSheet(Collection& collection, const SheetPlan& plan, int fd,
                   const SheetReport& report);
void writeOdtSheet(Collection& collection, const SheetPlan& plan, int fd,
                   const SheetReport& report);

} // namespace kordemon::sheets
