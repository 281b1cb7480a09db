#pragma once
// The base of every control on a form: position and size as the layouts give
// them, a font and colour, and the mouse events the windows handle. A control
// keeps the mouse to itself (it does not pass events on to the window beneath)
// unless it is disabled, when the mouse counts as over whatever lies below.
#include "platform/ui/Graphics.h"
#include "platform/ui/UiObject.h"

#include <functional>

namespace platform {

// alClient: the control fills its parent's client area and follows its size.
enum TAlign { alNone, alClient };

enum TMouseButton { mbLeft, mbRight, mbMiddle };
enum TShiftFlag { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32 };
using TShiftState = unsigned;

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;

TShiftState ShiftStateOf(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons);
TMouseButton MouseButtonOf(Qt::MouseButton button);

class TControl : public TWidget {
    Q_OBJECT
public:
    explicit TControl(QWidget* parent);

    int Left() const { return x(); }
    int Top() const { return y(); }
    int Width() const { return width(); }
    int Height() const { return height(); }
    void SetBounds(int left, int top, int width, int height) { setGeometry(left, top, width, height); }
    void SetLeft(int v) { move(v, y()); }
    void SetTop(int v) { move(x(), v); }
    void SetWidth(int v) { resize(v, height()); }
    void SetHeight(int v) { resize(width(), v); }
    void SetVisible(bool v) { setVisible(v); }
    bool Enabled() const { return isEnabled(); }
    void SetEnabled(bool v) { setEnabled(v); }

    TFont& Font() { return FFont; }
    const TFont& Font() const { return FFont; }
    TColor Color() const { return FColor; }
    void SetColor(TColor c);

    TNotifyEvent OnClick;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;

protected:
    // Called when the font changes; controls that measure text resize or repaint here.
    virtual void FontChanged() { update(); }

    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void changeEvent(QEvent* e) override;

    TFont FFont;
    TColor FColor = clBtnFace;

private:
    bool FPressedInside = false;
};

} // namespace platform
