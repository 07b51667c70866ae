#pragma once

#include <QCache>
#include <QImage>
#include <QObject>
#include <QPixmap>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>

namespace kordemon::picker {

// Small pictures of the tasks for the table, made on a thread of their own over a connection of
// its own: a row shows its thumbnail once it is ready, and the window never waits for a picture
// to be read and decoded. Only the latest thumbnails are kept.
class Thumbnails : public QObject {
    Q_OBJECT
public:
    Thumbnails(std::string collectionPath, QSize size, QObject* parent = nullptr);
    ~Thumbnails() override;

    // The task's thumbnail when it is made (a null pixmap for a picture that cannot be shown);
    // otherwise none, and it is asked for.
    std::optional<QPixmap> of(int id);
    // Every thumbnail is made again when next asked for: the pictures may have changed.
    void forgetAll();

signals:
    void ready(int id);

private:
    void work();
    void keep(int id, const QImage& thumbnail, unsigned generation);

    const std::string m_path;
    const QSize m_size;
    QCache<int, QPixmap> m_made; // pixmaps, made once here: a view draws them as they are
    std::unordered_set<int> m_asked;
    unsigned m_generation = 0; // thumbnails made before a forgetAll are not kept

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<int> m_wanted; // newest last: the rows on screen now go first
    unsigned m_wantedGeneration = 0;
    bool m_stopping = false;
    std::thread m_worker;
};

// The picture value as a thumbnail within the size, keeping its proportions; a null image when
// it cannot be decoded.
QImage thumbnailOf(const std::string& picture, QSize size);

} // namespace kordemon::picker
