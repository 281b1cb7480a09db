#include "platform/ui/Bevel.h"

#include <QPainter>

namespace platform {

TBevel::TBevel(QWidget* parent) : TControl(parent)
{
    // The mouse over a bevel counts as over the window beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

void TBevel::SetShape(TBevelShape shape)
{
    FShape = shape;
    update();
}

void TBevel::SetStyle(TBevelStyle style)
{
    FStyle = style;
    update();
}

void TBevel::paintEvent(QPaintEvent*)
{
    if (FShape == bsSpacer)
        return;
    QPainter p(this);
    const QColor dark = ToQColor(clBtnShadow);
    const QColor light = ToQColor(clBtnHighlight);
    const QColor first = FStyle == bsLowered ? dark : light; // top and left, or the upper of a line pair
    const QColor second = FStyle == bsLowered ? light : dark;
    const int r = width() - 1, b = height() - 1;
    auto hline = [&](int y, const QColor& c) {
        p.setPen(c);
        p.drawLine(0, y, r, y);
    };
    auto vline = [&](int x, const QColor& c) {
        p.setPen(c);
        p.drawLine(x, 0, x, b);
    };
    switch (FShape) {
    case bsBox:
        hline(0, first);
        vline(0, first);
        hline(b, second);
        vline(r, second);
        break;
    case bsFrame:
        p.setPen(first);
        p.drawRect(0, 0, r - 1, b - 1);
        p.setPen(second);
        p.drawRect(1, 1, r - 1, b - 1);
        break;
    case bsTopLine:
        hline(0, first);
        hline(1, second);
        break;
    case bsBottomLine:
        hline(b - 1, first);
        hline(b, second);
        break;
    case bsLeftLine:
        vline(0, first);
        vline(1, second);
        break;
    case bsRightLine:
        vline(r - 1, first);
        vline(r, second);
        break;
    case bsSpacer: break;
    }
}

} // namespace platform
