#pragma once
// A windowless control that moves a block of text lines across its area, one
// step per tick of its own timer, drawn plain, raised, lowered or shadowed.
#include "platform/core/StringList.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/GraphicControl.h"
#include "platform/ui/Timer.h"

#include <cstdint>
#include <memory>

enum TTextStyle : uint8_t { tsNormal, tsRaised, tsLowered, tsShaddow };
enum TScrollDirection : uint8_t { sdStatic, sdRightToLeft, sdLeftToRight, sdTopToBottom, sdBottomToTop };
// Centre first: this is not the platform's alignment order.
enum TAlignment : uint8_t { taCenter, taLeftJustify, taRightJustify };

// Nearest integer, an exact half going to the even neighbour; saturates at the int range.
int RoundHalfEven(double v);

// Top-left corner of the first line for a pass fraction f (CurrentStep / Steps).
struct TScrollPos {
    int X;
    int Y;
};
TScrollPos ScrollPosition(TScrollDirection direction, double f, int width, int height, int widestLine, int blockHeight,
                          int offsetX, int offsetY);

// Offset of a line of width w within the widest line.
int AlignmentOffset(TAlignment alignment, int widestLine, int w);

class TCustomScrollText : public platform::TGraphicControl {
public:
    explicit TCustomScrollText(platform::TWidget* AOwner);
    ~TCustomScrollText() override;

    TTextStyle TextStyle() const { return FTextStyle; }
    void SetTextStyle(TTextStyle v);
    int Steps() const { return FSteps; }
    void SetSteps(int v);
    int Speed() const { return FSpeed; }
    void SetSpeed(int v);
    // Color() is the control's; its setter measures again.
    void SetColor(platform::TColor v);
    bool Continuous() const { return FContinuous; }
    void SetContinuous(bool v);
    // Font() is the control's own font; changing it in place measures again.

    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment v);
    int Depth() const { return FDepth; }
    void SetDepth(int v);
    // The list itself: changing its lines in place shows at the next paint.
    platform::TStringList& Items() { return *FItems; }
    void SetItems(const platform::TStringList& v);
    TScrollDirection ScrollDirection() const { return FScrollDirection; }
    void SetScrollDirection(TScrollDirection v);

    platform::TNotifyEvent OnBegin;
    platform::TNotifyEvent OnStep;
    platform::TNotifyEvent OnEnd;

protected:
    void Paint() override;

private:
    friend class ScrollTextInspector; // the tests read the measured values and step the timer

    void MeasureText();
    void TextChanged();
    void FontChanged(platform::TObject* Sender);
    void StartScrolling(int Step);
    void StopScrolling();
    void TimerTick(platform::TObject* Sender);
    void PaintLine(platform::TCanvas& Canvas, int X, int Y, const std::string& Text);
    // Steps as the pass uses it: below 1 counts as 1, so the fraction stays finite and a pass ends.
    int PassSteps() const { return FSteps < 1 ? 1 : FSteps; }

    TAlignment FAlignment;
    TTextStyle FTextStyle;
    TScrollDirection FScrollDirection;
    std::unique_ptr<platform::TTimer> StepTimer;
    std::unique_ptr<platform::TStringList> FItems;
    bool FContinuous;
    int32_t FSteps;
    int32_t FSpeed;
    int32_t FDepth;
    int32_t LineHeight = 0;
    int32_t CurrentStep;
    int32_t WidestLine = 0;
    int32_t BlockHeight = 0;
    int32_t OffsetX = 0;
    int32_t OffsetY = 0;
};

// The control as window layouts place it.
class TScrollText : public TCustomScrollText {
public:
    using TCustomScrollText::TCustomScrollText;
};
