#pragma once

#include "commands/PictureCommands.h"
#include "desktop/QtImage.h"

#include <QImage>

#include <chrono>

namespace kordemon {

// The system clipboard through Qt: "holds a bitmap" means it offers an image Qt can read.
//
// On X11 the clipboard is never locked, but its owner is another program that may hang; Qt then
// waits for its answer (5 s on xcb) and reports an empty clipboard. A read that found nothing
// and took longer than `unanswered` is taken as that case and raises "Cannot open clipboard",
// not a wrong-format error, and nothing more is asked of the owner.
class QtPictureClipboard : public PictureClipboard {
public:
    static constexpr std::chrono::milliseconds ownerAnswerTime{3000};

    explicit QtPictureClipboard(std::chrono::milliseconds unanswered = ownerAnswerTime)
        : m_unanswered(unanswered) {}

    std::optional<Image> image() override;
    void setImage(const Image& image) override;

private:
    std::chrono::milliseconds m_unanswered;
};

} // namespace kordemon
