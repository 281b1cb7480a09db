#include "platform/ui/Image.h"

#include "platform/ui/DevicePixels.h"
#include "platform/ui/PictureScale.h"

#include <QImageReader>
#include <QPainter>
#include <cmath>

namespace platform {

TImage::TImage(QWidget* parent) : TControl(parent) {}

bool TImage::LoadPicture(const std::string& path)
{
    const double scale = PictureScaleFor(devicePixelRatioF());
    QImage image;
    double loaded = scale;
    // A picture painted only at 1x serves every scale.
    for (double s : {scale, 1.0}) {
        image = QImageReader(ScaledPictureName(QString::fromStdString(path), s)).read();
        loaded = s;
        if (!image.isNull() || s == 1.0)
            break;
    }
    if (image.isNull())
        return false;
    image.setDevicePixelRatio(loaded);
    FPath = path;
    FScale = scale;
    FPicture = QPixmap::fromImage(image);
    FLogicalSize = QSize(int(std::lround(image.width() / loaded)), int(std::lround(image.height() / loaded)));
    if (FAutoSize)
        resize(FLogicalSize);
    update();
    return true;
}

void TImage::SetAutoSize(bool v)
{
    FAutoSize = v;
    if (FAutoSize && !FPicture.isNull())
        resize(FLogicalSize);
}

void TImage::paintEvent(QPaintEvent*)
{
    // Moved to a screen of another scale: the picture painted for that scale.
    if (!FPath.empty() && PictureScaleFor(devicePixelRatioF()) != FScale)
        LoadPicture(FPath);
    if (FPicture.isNull())
        return;
    QPainter p(this);
    if (std::abs(PainterScale(p) - FPicture.devicePixelRatio()) < 1e-6) {
        DrawDevicePixels(p, *this, QPoint(0, 0), FPicture);
    } else {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawPixmap(QRectF(QPointF(0, 0), QSizeF(FLogicalSize)), FPicture, QRectF(FPicture.rect()));
    }
}

} // namespace platform
