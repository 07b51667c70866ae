#pragma once

#include "sheets/Collection.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QSizeF>

#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <vector>

class QTextDocument;

// The pictures of a sheet as its files store them: in as few bits as hold every pixel exactly,
// with no more pixels than print at the sheet's resolution needs, each made once, and made on
// the second core while the first lays out the sheet.
namespace kordemon::sheets {

// The image with one bit per pixel when it has two colours, eight when it has up to 256, else as
// it is: what a PNG stores in the fewest bytes. Every pixel keeps its colour.
QImage exactlyIndexed(const QImage& image);

// A black-and-white image as the one-bit image that Qt's PDF engine stores with one bit per pixel
// (any other it stores with 24); any other image as it is.
QImage exactlyBlackAndWhite(const QImage& image);

// The device pixels that a picture shown at this size (format pixels, 96 per inch) covers when
// printed at the sheet's resolution.
QSize printedPixels(QSizeF formatSize);

// The image scaled down to the printed pixels when it has more; as it is otherwise.
QImage atMostPrinted(const QImage& image, QSize printed);

// Has the document's pictures drawn as the image resources they are, so that the PDF engine
// sees the image the sheet made (its pixel format, one image object for the same picture); their
// room in the line stays what Qt's own picture handler gives.
void drawPicturesAsImages(QTextDocument& document);

// A task's picture made ready for the sheet's file.
struct PreparedPicture {
    QImage image;        // to draw; null when there is none, or the file takes only `encoded`
    QSize pixels;        // the picture's own size, which its room on the page follows
    QByteArray encoded;  // the file's bytes of it, when the file stores them
    std::string problem; // why the picture cannot be read; empty when it can

    std::size_t bytes() const;
};

// Makes a stored picture value ready; runs on another thread. Takes the value, so that its bytes
// are let go once decoded. Reports a picture it cannot read through `problem`; throws for a
// failure that stops the sheet.
using PreparePicture = std::function<PreparedPicture(std::string value)>;

// The decoded picture value, or why it cannot be read; the first step of every PreparePicture.
PreparedPicture decodedPicture(std::string value);

// A task of the sheet, read, with its picture made ready.
struct ReadyTask {
    int id = 0;
    std::string text; // UTF-8
    PreparedPicture picture;
};

// The sheet's tasks in order: read on the calling thread (the collection's connection stays
// there), their pictures made ready on other threads `ahead` tasks ahead, so that memory holds
// that many tasks more than the one laid out, however long the sheet is. A task that comes again in
// a later variant keeps its picture until then while the pictures kept stay within a budget: it is
// made once and is the same image each time.
class TasksAhead {
public:
    TasksAhead(Collection& collection, std::vector<int> order, PreparePicture prepare,
               std::size_t ahead);
    TasksAhead(const TasksAhead&) = delete;
    TasksAhead& operator=(const TasksAhead&) = delete;

    // The next task in the order; waits for its picture. Rethrows what preparing it threw.
    ReadyTask next();

private:
    struct Pending {
        int id;
        std::string text;
        std::shared_future<PreparedPicture> picture;
    };
    struct Kept {
        std::shared_future<PreparedPicture> picture;
        std::size_t bytes = 0;
    };

    void startAhead();
    std::shared_future<PreparedPicture> pictureOf(int id, std::string value);
    void keepOrLetGo(int id, const PreparedPicture& picture);

    Collection& m_collection;
    std::vector<int> m_order;
    PreparePicture m_prepare;
    std::size_t m_ahead;
    std::size_t m_started = 0;
    std::deque<Pending> m_pending;
    std::map<int, std::size_t> m_usesLeft; // of each task, in the order from m_started on
    std::map<int, Kept> m_kept;
    std::size_t m_keptBytes = 0;
};

} // namespace kordemon::sheets
