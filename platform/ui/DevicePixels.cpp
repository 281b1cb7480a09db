#include "platform/ui/DevicePixels.h"

#include "platform/ui/PictureScale.h"

#include <QPainter>
#include <QWidget>

namespace platform {

double PainterScale(const QPainter& p) { return p.deviceTransform().m11(); }

double BeginDevicePixels(QPainter& p, const QWidget& widget)
{
    const double scale = PainterScale(p);
    const QPoint inWindow = widget.mapTo(widget.window(), QPoint(0, 0));
    const QTransform toDevice = p.deviceTransform();
    const QPointF windowOrigin = toDevice.map(QPointF(-inWindow));
    const QPointF target = QPointF(std::round(windowOrigin.x()), std::round(windowOrigin.y())) +
                           QPointF(ToDevicePixels(inWindow.x(), scale), ToDevicePixels(inWindow.y(), scale));
    const QPointF shift = target - toDevice.map(QPointF(0, 0));
    QTransform world = QTransform::fromScale(1 / scale, 1 / scale);
    world.translate(shift.x(), shift.y());
    p.setWorldTransform(world);
    return scale;
}

void DrawDevicePixels(QPainter& p, const QWidget& widget, QPoint at, const QPixmap& pixmap)
{
    p.save();
    p.resetTransform();
    const double scale = BeginDevicePixels(p, widget);
    const QPointF corner(ToDevicePixels(at.x(), scale), ToDevicePixels(at.y(), scale));
    p.drawPixmap(QRectF(corner, QSizeF(pixmap.size())), pixmap, QRectF(pixmap.rect()));
    p.restore();
}

} // namespace platform
