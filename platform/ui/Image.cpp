#include "platform/ui/Image.h"

#include <QPainter>

namespace platform {

TImage::TImage(QWidget* parent) : TControl(parent) {}

bool TImage::LoadPicture(const QString& path)
{
    QPixmap pm;
    if (!pm.load(path))
        return false;
    FPicture = pm;
    if (FAutoSize)
        resize(FPicture.size());
    update();
    return true;
}

void TImage::SetAutoSize(bool v)
{
    FAutoSize = v;
    if (FAutoSize && !FPicture.isNull())
        resize(FPicture.size());
}

void TImage::paintEvent(QPaintEvent*)
{
    if (FPicture.isNull())
        return;
    QPainter p(this);
    p.drawPixmap(0, 0, FPicture);
}

} // namespace platform
