#pragma once
// A control without a native window of its own: it paints on its parent's
// surface through a canvas that is valid while Paint runs.
#include "platform/ui/Control.h"

namespace platform {

class TCanvas;

// The control style flags a windowless control uses.
enum TControlStyleFlag : unsigned {
    // The control paints every pixel of its area, so nothing beneath it is repainted first.
    csOpaque = 1,
};

class TGraphicControl : public TControl {
    Q_OBJECT
public:
    explicit TGraphicControl(QWidget* parent);

    unsigned ControlStyle() const { return FControlStyle; }
    void SetControlStyle(unsigned style);

    // True while a form designer edits the control; the running program never sets it.
    bool Designing() const { return FDesigning; }
    void SetDesigning(bool v) { FDesigning = v; }

    // Asks for a repaint of the control's area when the event loop next runs.
    void Invalidate() { update(); }

protected:
    // Draws the control on Canvas().
    virtual void Paint() {}
    // The canvas of the paint in progress, null outside Paint.
    TCanvas* Canvas() const { return FCanvas; }
    // Runs Paint now on the control's area, without repainting what lies beneath first.
    void PaintNow();
    // Throws EInvalidOperation "Control '<name>' has no parent window" when the control is not placed on one.
    void RequireParent() const;

    void paintEvent(QPaintEvent* e) override;

private:
    unsigned FControlStyle = 0;
    bool FDesigning = false;
    TCanvas* FCanvas = nullptr;
};

} // namespace platform
