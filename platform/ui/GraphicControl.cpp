#include "platform/ui/GraphicControl.h"

#include "platform/core/Errors.h"
#include "platform/ui/Canvas.h"

#include <QPainter>

namespace platform {

TGraphicControl::TGraphicControl(QWidget* parent) : TControl(parent)
{
    // Alien widgets share their window's surface: that is what "windowless" means here.
    setAttribute(Qt::WA_NativeWindow, false);
}

void TGraphicControl::SetControlStyle(unsigned style)
{
    FControlStyle = style;
    setAttribute(Qt::WA_OpaquePaintEvent, (style & csOpaque) != 0);
}

void TGraphicControl::PaintNow()
{
    // Claim the whole area for this one paint, so the window beneath is not painted first.
    const bool opaque = testAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    struct Restore {
        TGraphicControl* c;
        bool opaque;
        ~Restore() { c->setAttribute(Qt::WA_OpaquePaintEvent, opaque); }
    } restore{this, opaque};
    repaint();
}

void TGraphicControl::RequireParent() const
{
    if (!parentWidget())
        throw EInvalidOperation("Control '" + Name() + "' has no parent window");
}

void TGraphicControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    TCanvas canvas(painter);
    struct Reset {
        TCanvas*& canvas;
        ~Reset() { canvas = nullptr; }
    } reset{FCanvas};
    FCanvas = &canvas;
    Paint();
}

} // namespace platform
