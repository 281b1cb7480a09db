/*
 * Draws a block of text lines that moves across a control, or stands centred in it, one timer tick
 * at a time. Setters that affect the look store the value and go through TextChanged, which
 * measures and invalidates. TimerTick advances CurrentStep and paints at once; Paint turns that
 * step into a fraction of the pass, and ScrollPosition turns the fraction into the block's top
 * left corner. The sizes MeasureText leaves in the fields are shared by Paint and PaintLine, so
 * measuring has to come first.
 */
#include "controls/ScrollText.h"

#include <climits>
#include <cmath>

using namespace platform;

namespace {

int Saturate(long long v) { return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v); }

// Lines measure and draw with the style's copies beside them.
int StyleExtra(TTextStyle style, int depth)
{
    // Must match the copies PaintLine draws: raised and lowered text has one on each side, a
    // shadow only one, so depth 3 adds 6 or 3.
    switch (style) {
    case tsRaised:
    case tsLowered: return 2 * depth;
    case tsShaddow: return depth;
    default: return 0;
    }
}

} // namespace

int RoundHalfEven(double v)
{
    // NaN and out-of-range values are caught before the cast, which would be undefined for them.
    // Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4.
    if (std::isnan(v))
        return 0;
    // nearbyint follows the current rounding mode, which is to nearest, ties to even.
    const double r = std::nearbyint(v);
    if (r >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (r <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(r);
}

TScrollPos ScrollPosition(TScrollDirection direction, double f, int width, int height, int widestLine, int blockHeight,
                          int offsetX, int offsetY)
{
    const double across = static_cast<double>(widestLine) + width;
    const double down = static_cast<double>(blockHeight) + height;
    switch (direction) {
    case sdRightToLeft:
        return {Saturate(static_cast<long long>(RoundHalfEven((1 - f) * across)) - widestLine), offsetY};
    case sdLeftToRight: return {Saturate(static_cast<long long>(RoundHalfEven(f * across)) - widestLine), offsetY};
    case sdTopToBottom: return {offsetX, Saturate(static_cast<long long>(RoundHalfEven(f * down)) - blockHeight)};
    case sdBottomToTop: return {offsetX, Saturate(static_cast<long long>(RoundHalfEven((1 - f) * down)) - blockHeight)};
    default: return {offsetX, offsetY};
    }
}

int AlignmentOffset(TAlignment alignment, int widestLine, int w)
{
    switch (alignment) {
    // Halves are taken in double, so odd widths are not cut early: 50 and 21 give 25 - 10.5 =
    // 14.5, rounded to 14.
    case taCenter: return RoundHalfEven(widestLine / 2.0 - w / 2.0);
    case taRightJustify: return widestLine - w;
    default: return 0;
    }
}

TCustomScrollText::TCustomScrollText(TWidget* AOwner) : TGraphicControl(AOwner)
{
    SetControlStyle(ControlStyle() & ~csOpaque);
    FItems = std::make_unique<TStringList>();
    FItems->Add("ScrollText");
    SetWidth(200);
    SetHeight(20);
    FColor = clBtnFace;
    FSteps = 80;
    CurrentStep = 0;
    FDepth = 1;
    FContinuous = true;
    FTextStyle = tsNormal;
    FAlignment = taCenter;
    // The font's first settings must not measure: the control may not be placed yet.
    FFont.OnChange = nullptr;
    FFont.SetName("Arial");
    FFont.SetSize(10);
    FFont.SetColor(clBlack);
    FFont.OnChange = [this] { FontChanged(this); };
    StepTimer = std::make_unique<TTimer>(this);
    FSpeed = 100;
    StepTimer->SetEnabled(false);
    StepTimer->OnTimer = [this](TObject* Sender) { TimerTick(Sender); };
    StepTimer->SetInterval(FSpeed);
    FScrollDirection = sdRightToLeft;
    // Starts the timer, so StepTimer and its handler must be set up before this call.
    SetScrollDirection(sdRightToLeft);
}

TCustomScrollText::~TCustomScrollText()
{
    FItems.reset();
    StepTimer.reset();
    // The font is the control base's own and goes with it; it must not call back into this half-destroyed control.
    FFont.OnChange = nullptr;
}

void TCustomScrollText::SetTextStyle(TTextStyle v)
{
    if (v != FTextStyle) {
        FTextStyle = v;
        TextChanged();
    }
}

void TCustomScrollText::SetSteps(int v)
{
    if (v != FSteps)
        FSteps = v;
}

void TCustomScrollText::SetSpeed(int v)
{
    if (v == FSpeed)
        return;
    // This is the timer interval, so a larger value scrolls more slowly; 5000 is stored as 1000.
    FSpeed = v > 1000 ? 1000 : v < 1 ? 1 : v;
    StepTimer->SetInterval(FSpeed);
}

void TCustomScrollText::SetColor(TColor v)
{
    if (v != FColor) {
        FColor = v;
        TextChanged();
    }
}

void TCustomScrollText::SetContinuous(bool v)
{
    if (v != FContinuous) {
        FContinuous = v;
        if (FScrollDirection != sdStatic)
            StartScrolling(CurrentStep);
    }
}

void TCustomScrollText::SetAlignment(TAlignment v)
{
    if (v != FAlignment) {
        FAlignment = v;
        TextChanged();
    }
}

void TCustomScrollText::SetDepth(int v)
{
    if (v != FDepth) {
        FDepth = v;
        TextChanged();
    }
}

void TCustomScrollText::SetItems(const TStringList& v)
{
    // Passing the control's own list back does nothing, not even a new measurement.
    if (&v != FItems.get()) {
        FItems->Assign(v);
        TextChanged();
    }
}

void TCustomScrollText::SetScrollDirection(TScrollDirection v)
{
    if (v != FScrollDirection)
        FScrollDirection = v;
    // Assigned again, a moving direction restarts a stopped control.
    if (v == sdStatic)
        StopScrolling();
    else
        StartScrolling(CurrentStep);
}

void TCustomScrollText::MeasureText()
{
    const TTextMeasure fm(FFont, *this);
    const int extra = StyleExtra(FTextStyle, FDepth);
    const int cell = fm.Ascent() + fm.Descent();
    const int internalLeading = cell - fm.CharHeight();
    // The leading counts twice, once inside the cell and once as a gap between lines: ascent 13,
    // descent 3 and character height 13 give 16 + 3 = 19 before the style's extra.
    LineHeight = cell + internalLeading + extra;
    WidestLine = 0;
    for (int i = 0; i < FItems->Count(); ++i) {
        const int width = fm.TextWidth(FItems->Strings(i)) + extra;
        if (width > WidestLine)
            WidestLine = width;
    }
    BlockHeight = FItems->Count() * LineHeight;
    // Offsets centre the block on an axis it does not move along; a block larger than the control
    // starts at 0 instead.
    OffsetX = Width() > WidestLine ? (Width() - WidestLine) / 2 : 0;
    OffsetY = Height() > BlockHeight ? (Height() - BlockHeight) / 2 : 0;
}

void TCustomScrollText::TextChanged()
{
    // Measuring happens on the parent window's surface.
    RequireParent();
    MeasureText();
    Invalidate();
}

void TCustomScrollText::FontChanged(TObject*) { TextChanged(); }

void TCustomScrollText::StartScrolling(int Step)
{
    // A running pass keeps its place, so changing direction midway carries on from the same step.
    if (StepTimer->Enabled())
        return;
    // A step outside the pass is ignored and CurrentStep stays as it was.
    if (Step >= 0 && Step <= PassSteps())
        CurrentStep = Step;
    StepTimer->SetEnabled(true);
}

void TCustomScrollText::StopScrolling() { StepTimer->SetEnabled(false); }

void TCustomScrollText::TimerTick(TObject*)
{
    // A tick queued before the timer went off does nothing.
    if (!StepTimer->Enabled())
        return;
    if (CurrentStep == 0 && OnBegin)
        OnBegin(this);
    ++CurrentStep;
    // Painted now rather than invalidated: no erase comes first, so the strip does not flicker.
    PaintNow();
    if (OnStep)
        OnStep(this);
    // The pass ends one step beyond PassSteps(): with 80, the 81st tick paints, calls OnStep and
    // then finishes. The timer goes off before OnEnd, and StartScrolling below relies on that,
    // since it returns early while the timer runs.
    if (CurrentStep > PassSteps()) {
        StepTimer->SetEnabled(false);
        if (OnEnd)
            OnEnd(this);
        CurrentStep = 0;
        if (FContinuous)
            StartScrolling(0);
    }
}

void TCustomScrollText::Paint()
{
    // Measured for every frame, because the list or the control's size can change without passing
    // through TextChanged.
    MeasureText();
    if (Width() <= 0 || Height() <= 0)
        return;
    // Each frame is built whole off screen and copied in one operation.
    TBitmap frame(Width(), Height(), *this);
    {
        // The inner block destroys the canvas before the bitmap is copied to the control.
        TCanvas canvas(frame);
        canvas.SetFont(FFont);
        canvas.FillRect(0, 0, Width(), Height(), FColor);
        const double f = static_cast<double>(CurrentStep) / PassSteps();
        const TScrollPos pos =
            ScrollPosition(FScrollDirection, f, Width(), Height(), WidestLine, BlockHeight, OffsetX, OffsetY);
        int Y = pos.Y;
        // Every line is drawn, also off the control: the list may change under a handler.
        for (int i = 0; i < FItems->Count(); ++i) {
            PaintLine(canvas, pos.X, Y, FItems->Strings(i));
            Y += LineHeight;
        }
    }
    Canvas()->Draw(0, 0, frame);
}

void TCustomScrollText::PaintLine(TCanvas& Canvas, int X, int Y, const std::string& Text)
{
    Canvas.SetFont(FFont);
    const int A = AlignmentOffset(FAlignment, WidestLine, Canvas.TextWidth(Text));
    const int D = FDepth;
    auto draw = [&](TColor color, int x, int y) { Canvas.TextOut(x, y, Text, color); };
    switch (FTextStyle) {
    case tsRaised:
        draw(clBtnHighlight, X + A - D, Y - D);
        draw(clBtnShadow, X + A + D, Y + D);
        break;
    case tsLowered:
        draw(clBtnShadow, X + A - D, Y - D);
        draw(clBtnHighlight, X + A + D, Y + D);
        break;
    case tsShaddow: draw(clBtnShadow, X + A + D, Y + D); break;
    default: break;
    }
    // The text itself goes last so that it covers the copies where they overlap.
    draw(FFont.Color(), X + A, Y);
}
