#pragma once
// A picture control. JPEG pictures have no transparent colour, so the
// transparency flag is kept for the layouts but draws nothing differently.
// A picture may come painted at several scales (PictureScale.h): the control
// shows the one that serves its screen, and its size stays in logical pixels.
#include "platform/ui/Control.h"

#include <QPixmap>
#include <string>

namespace platform {

class TImage : public TControl {
    Q_OBJECT
public:
    explicit TImage(QWidget* parent);

    // Loads a picture from a file or a resource path (":/..."), at the scale of the screen where
    // painted; false when it cannot be decoded.
    bool LoadPicture(const std::string& path);
    const QPixmap& Picture() const { return FPicture; }
    bool HasPicture() const { return !FPicture.isNull(); }
    void SetAutoSize(bool v);
    void SetTransparent(bool v) { FTransparent = v; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    std::string FPath;
    double FScale = 1;
    QSize FLogicalSize;
    QPixmap FPicture;
    bool FAutoSize = false;
    bool FTransparent = false;
};

} // namespace platform
