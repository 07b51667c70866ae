#pragma once

#include "store/Table.h"

#include <QImage>
#include <QWidget>

class QMenu;

namespace kordemon {
class MessageBoxes;
}

// The picture view bound to the graphic field. A double click and a right click reach it only
// while its panel is enabled; the picture itself is drawn from the top-left corner, the rest of
// the view in the window colour. Its clipboard keys paste or cut a picture that reaches the field
// when the view loses the focus or the record is stored.
class TDBImage : public QWidget, private kordemon::DataLink {
    Q_OBJECT
public:
    TDBImage(kordemon::TTable& table, kordemon::TField& field, kordemon::MessageBoxes& boxes,
             QWidget* parent);
    ~TDBImage() override;

    void setPopupMenu(QMenu* menu) { m_popupMenu = menu; }
    const QImage& picture() const { return m_picture; }
    // Hands a pasted or cut picture that the field does not have yet to it.
    void handOverEdits() { updateRecord(); }

signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // A picture pasted or cut with the view's keys that has not reached the field yet.
    enum class Pending { None, Pasted, Cut };

    void recordChanged() override;
    void fieldChanged(const kordemon::TField& field) override;
    void updateRecord() override;

    bool startEditing();
    void loadPicture();
    void copyToClipboard() const;
    void pasteFromClipboard();
    void cutToClipboard();
    void handOver();

    kordemon::TTable& m_table;
    kordemon::TField& m_field;
    kordemon::MessageBoxes& m_boxes;
    QMenu* m_popupMenu = nullptr;
    QImage m_picture;
    bool m_loaded = false;
    Pending m_pending = Pending::None;
};
