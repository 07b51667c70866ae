/*
 * Makes scaled thumbnails on a worker thread and hands them back to the thread the object lives
 * on. of() answers from the cache or queues the id, work() takes the newest id, decodes its
 * picture and posts the result, and keep() stores it and emits ready(). The mutex guards the
 * queue, its generation and the stop flag. The cache, m_asked and m_generation take no lock, so
 * of(), forgetAll() and keep() must all run on the object's own thread.
 */
#include "picker/Thumbnails.h"

#include "desktop/QtImage.h"
#include "pictures/PictureValue.h"
#include "sheets/Collection.h"

namespace kordemon::picker {

namespace {

constexpr int thumbnailsKept = 1024;
// Asked for while the list scrolls past: only the latest are worth making.
constexpr std::size_t wantedAtMost = 256;

} // namespace

QImage thumbnailOf(const std::string& picture, QSize size) {
    try {
        const QImage image = toQImage(decodePicture(picture));
        if (image.isNull())
            return {};
        return image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    } catch (const std::exception&) {
        return {};
    }
}

Thumbnails::Thumbnails(std::string collectionPath, QSize size, QObject* parent)
    : QObject(parent)
    , m_path(std::move(collectionPath))
    , m_size(size)
    , m_made(thumbnailsKept)
    , m_worker([this] { work(); }) {}

Thumbnails::~Thumbnails() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    // Joining here, before any member goes, keeps work() from touching a destroyed queue or
    // condition variable.
    m_worker.join();
}

std::optional<QPixmap> Thumbnails::of(int id) {
    if (const QPixmap* made = m_made.object(id))
        return *made;
    if (m_asked.insert(id).second) {
        {
            const std::lock_guard lock(m_mutex);
            m_wanted.push_back(id);
            if (m_wanted.size() > wantedAtMost) {
                // The dropped id also leaves m_asked, or its row could not ask again.
                m_asked.erase(m_wanted.front());
                m_wanted.pop_front();
            }
        }
        m_wake.notify_one();
    }
    return std::nullopt;
}

void Thumbnails::forgetAll() {
    m_made.clear();
    m_asked.clear();
    // A result already under way carries the old number, so keep() drops it instead of storing an
    // outdated picture.
    ++m_generation;
    const std::lock_guard lock(m_mutex);
    m_wanted.clear();
    m_wantedGeneration = m_generation;
}

void Thumbnails::work() {
    std::optional<sheets::Collection> collection;
    for (;;) {
        int id = 0;
        unsigned generation = 0;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_wanted.empty(); });
            if (m_stopping)
                return;
            id = m_wanted.back();
            m_wanted.pop_back();
            generation = m_wantedGeneration;
        }
        QImage thumbnail;
        try {
            if (!collection)
                collection.emplace(m_path);
            thumbnail = thumbnailOf(collection->content(id).picture, m_size);
        } catch (const std::exception&) {
            // Gone, or unreadable for now: shown without a thumbnail.
        }
        QMetaObject::invokeMethod(
            this, [this, id, thumbnail, generation] { keep(id, thumbnail, generation); },
            Qt::QueuedConnection);
    }
}

void Thumbnails::keep(int id, const QImage& thumbnail, unsigned generation) {
    if (generation != m_generation)
        return;
    m_asked.erase(id);
    // A failed picture is stored as a null pixmap too, so it is not decoded again while it stays
    // cached.
    m_made.insert(id, new QPixmap(QPixmap::fromImage(thumbnail)));
    emit ready(id);
}

} // namespace kordemon::picker
