#pragma once

#include <QByteArray>
#include <QImage>
#include <QMimeData>

#include <memory>

namespace kordemon {

// The clipboard content of a copied picture. Other programs get it as image/bmp and image/png,
// encoded once in the background: Qt would otherwise encode the picture on every request on the
// window's thread, at its slowest PNG setting, and freeze the window for seconds on a large
// picture. A format is offered as soon as its encoding is done; until then it is not listed,
// so no request can make the window wait. Within this program the picture itself is pasted.
class PictureMimeData : public QMimeData {
    Q_OBJECT
public:
    explicit PictureMimeData(const QImage& image);
    ~PictureMimeData() override;

    const QImage& image() const { return m_image; }

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    struct Encodings;
    QImage m_image;
    std::shared_ptr<Encodings> m_encodings;
};

} // namespace kordemon
