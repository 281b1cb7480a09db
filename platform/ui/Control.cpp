#include "platform/ui/Control.h"

#include <QEvent>
#include <QMouseEvent>

namespace platform {

TShiftState ShiftStateOf(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons)
{
    TShiftState s = 0;
    if (mods & Qt::ShiftModifier)
        s |= ssShift;
    if (mods & Qt::AltModifier)
        s |= ssAlt;
    if (mods & Qt::ControlModifier)
        s |= ssCtrl;
    if (buttons & Qt::LeftButton)
        s |= ssLeft;
    if (buttons & Qt::RightButton)
        s |= ssRight;
    if (buttons & Qt::MiddleButton)
        s |= ssMiddle;
    return s;
}

TMouseButton MouseButtonOf(Qt::MouseButton button)
{
    switch (button) {
    case Qt::RightButton: return mbRight;
    case Qt::MiddleButton: return mbMiddle;
    default: return mbLeft;
    }
}

TControl::TControl(QWidget* parent) : TWidget(parent)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_NoMousePropagation, true);
    FFont.OnChange = [this] { FontChanged(); };
}

void TControl::SetColor(TColor c)
{
    if (c != FColor) {
        FColor = c;
        update();
    }
}

void TControl::changeEvent(QEvent* e)
{
    // A disabled control lets the mouse through to what lies beneath it.
    if (e->type() == QEvent::EnabledChange)
        setAttribute(Qt::WA_NoMousePropagation, isEnabled());
    QWidget::changeEvent(e);
}

void TControl::mouseMoveEvent(QMouseEvent* e)
{
    if (OnMouseMove) {
        QPoint p = e->position().toPoint();
        OnMouseMove(this, ShiftStateOf(e->modifiers(), e->buttons()), p.x(), p.y());
    }
    e->accept();
}

void TControl::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        FPressedInside = true;
    if (OnMouseDown) {
        QPoint p = e->position().toPoint();
        OnMouseDown(this, MouseButtonOf(e->button()), ShiftStateOf(e->modifiers(), e->buttons()), p.x(), p.y());
    }
    e->accept();
}

void TControl::mouseReleaseEvent(QMouseEvent* e)
{
    bool click = e->button() == Qt::LeftButton && FPressedInside && rect().contains(e->position().toPoint());
    if (e->button() == Qt::LeftButton)
        FPressedInside = false;
    // As on the platform: the click comes first, then the release.
    if (click && OnClick && isEnabled())
        OnClick(this);
    if (OnMouseUp) {
        QPoint p = e->position().toPoint();
        OnMouseUp(this, MouseButtonOf(e->button()), ShiftStateOf(e->modifiers(), e->buttons()), p.x(), p.y());
    }
    e->accept();
}

} // namespace platform
