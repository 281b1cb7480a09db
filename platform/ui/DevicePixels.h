#pragma once
// Drawing one source pixel to one device pixel, whatever the screen's scale: for pictures
// painted at the screen's scale and for bitmap text, which a smoothing scale would blur.
#include <QPixmap>
#include <QPoint>

class QPainter;
class QWidget;

namespace platform {

// Device pixels per logical pixel of what the painter draws on.
double PainterScale(const QPainter& p);

// Sets the painter to count in device pixels, (0, 0) on the device pixel that the widget's
// corner rounds to (counted from the window's origin, so every control of a window rounds
// alike); returns the scale. For painters opened on the widget, before any transform.
double BeginDevicePixels(QPainter& p, const QWidget& widget);

// Draws the pixmap's pixels one to one onto the device, its top-left corner on the device
// pixel that the logical position `at` (in `widget`) rounds to.
void DrawDevicePixels(QPainter& p, const QWidget& widget, QPoint at, const QPixmap& pixmap);

} // namespace platform
