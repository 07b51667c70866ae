#pragma once

#include <QImage>
#include <QWidget>

class QLabel;
class QPushButton;

namespace kordemon {

// The picture dialog's preview pane: the selected file scaled to fit with its proportions kept,
// its width and height, and a button for a larger preview window.
class PicturePreview : public QWidget {
    Q_OBJECT
public:
    explicit PicturePreview(QWidget* parent);

    void showFile(const QString& path);

private:
    void showLarger();

    QImage m_picture;
    QLabel* m_image;
    QLabel* m_size;
    QPushButton* m_larger;
};

} // namespace kordemon
