#include "platform/ui/DevicePixels.h"

#include "platform/ui/PictureScale.h"

#include <QPainter>
#include <QWidget>

namespace platform {

double PainterScale(const QPainter& p) { return p.deviceTransform().m11(); }

void DrawDevicePixels(QPainter& p, const QWidget& widget, QPoint at, const QPixmap& pixmap)
{
    p.save();
    p.resetTransform();
    const double scale = PainterScale(p);
    const QPoint inWindow = widget.mapTo(widget.window(), at);
    const QTransform toDevice = p.deviceTransform();
    const QPointF windowOrigin = toDevice.map(QPointF(at - inWindow));
    const QPointF target = QPointF(std::round(windowOrigin.x()), std::round(windowOrigin.y())) +
                           QPointF(ToDevicePixels(inWindow.x(), scale), ToDevicePixels(inWindow.y(), scale));
    const QPointF origin = toDevice.map(QPointF(0, 0));
    // From here on one unit is one device pixel.
    p.setWorldTransform(QTransform::fromScale(1 / scale, 1 / scale));
    p.drawPixmap(QRectF(target - origin, QSizeF(pixmap.size())), pixmap, QRectF(pixmap.rect()));
    p.restore();
}

} // namespace platform
