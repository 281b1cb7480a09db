#pragma once
// A picture control. JPEG pictures have no transparent colour, so the
// transparency flag is kept for the layouts but draws nothing differently.
#include "platform/ui/Control.h"

#include <QPixmap>

namespace platform {

class TImage : public TControl {
    Q_OBJECT
public:
    explicit TImage(QWidget* parent);

    // Loads a picture from a file or a Qt resource path; false when it cannot be decoded.
    bool LoadPicture(const QString& path);
    const QPixmap& Picture() const { return FPicture; }
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool v);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool v) { FTransparent = v; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QPixmap FPicture;
    bool FAutoSize = false;
    bool FTransparent = false;
};

} // namespace platform
