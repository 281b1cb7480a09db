#pragma once
// A progress gauge: a flat horizontal bar in ForeColor on BackColor, with a
// single border and, optionally, the percentage in its middle. Progress is
// always kept inside [MinValue, MaxValue]. The bar repaints only when what it
// shows changes, and at most once a frame, so a caller may set Progress for
// every data block.
#include "platform/ui/Control.h"
#include "platform/ui/Form.h"

#include <QElapsedTimer>

class QTimer;

namespace platform {

enum TGaugeKind { gkHorizontalBar };

class TGauge : public TControl {
    Q_OBJECT
public:
    explicit TGauge(QWidget* parent);

    TGaugeKind Kind() const { return FKind; }
    void SetKind(TGaugeKind kind) { FKind = kind; }
    TColor BackColor() const { return FBackColor; }
    void SetBackColor(TColor c);
    TColor ForeColor() const { return FForeColor; }
    void SetForeColor(TColor c);
    // bsNone or bsSingle.
    void SetBorderStyle(TFormBorderStyle style);
    void SetShowText(bool v);

    int Progress() const { return FProgress; }
    void SetProgress(int value);
    int MinValue() const { return FMinValue; }
    // Above MaxValue: EInvalidOperation; above Progress: Progress follows.
    void SetMinValue(int value);
    int MaxValue() const { return FMaxValue; }
    // Below MinValue: EInvalidOperation; below Progress: Progress follows.
    void SetMaxValue(int value);

    // (Progress - MinValue) * 100 / (MaxValue - MinValue), truncated; 0 for an empty range.
    int PercentDone() const;
    // The width in pixels of the filled part inside the border.
    int FilledWidth() const;
    // Paint events handled so far; lets tests see that unchanged values cost no repaint.
    int PaintCount() const { return FPaintCount; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QRect InnerRect() const;
    // Schedules a repaint when the filled width or the text would change.
    void Changed();

    TGaugeKind FKind = gkHorizontalBar;
    TColor FBackColor = clWhite;
    TColor FForeColor = clBlack;
    TFormBorderStyle FBorderStyle = bsSingle;
    bool FShowText = true;
    int FProgress = 0;
    int FMinValue = 0;
    int FMaxValue = 100;
    int FShownWidth = -1;
    int FShownPercent = -1;
    int FPaintCount = 0;
    QElapsedTimer FLastPaint;
    QTimer* FPaintTimer;
};

// "Value must be between %d and %d"
std::string GaugeRangeText(long long low, long long high);

} // namespace platform
