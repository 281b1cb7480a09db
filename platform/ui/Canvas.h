#pragma once
// Drawing and measuring with the colours and fonts the windows name, so that controls paint
// without the toolkit's painter: a canvas over a control's paint or over an off-screen bitmap.
#include "platform/ui/Control.h"
#include "platform/ui/Graphics.h"

#include <QFont>
#include <memory>
#include <string>

class QFontMetrics;
class QPainter;
class QPixmap;

namespace platform {

// A picture held off screen at the pixel density of a control's screen, so that a frame can be
// built whole and copied in one operation.
class TBitmap {
public:
    // Width x Height logical pixels, for the screen that Surface shows on; its content is undefined.
    TBitmap(int Width, int Height, const TControl& Surface);
    ~TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

private:
    friend class TCanvas;
    std::unique_ptr<QPixmap> FPixmap;
};

class TCanvas {
public:
    // Draws through a paint already in progress.
    explicit TCanvas(QPainter& Painter);
    // Draws on the bitmap until the canvas is destroyed; draw the bitmap elsewhere only after that.
    explicit TCanvas(TBitmap& Bitmap);
    ~TCanvas();
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    // The font of TextOut and TextWidth; texts are bytes in its character set.
    void SetFont(const TFont& Font);
    void FillRect(int X, int Y, int Width, int Height, TColor Color);
    // Draws a line of text with the top-left of its cell at (X, Y), leaving its background as it is.
    void TextOut(int X, int Y, const std::string& Text, TColor Color);
    int TextWidth(const std::string& Text) const;
    void Draw(int X, int Y, const TBitmap& Bitmap);

private:
    std::unique_ptr<QPainter> FOwnPainter;
    QPainter* FPainter;
    TFont FFont;
};

// A font's measures as it shows on a control's screen, in logical pixels.
class TTextMeasure {
public:
    TTextMeasure(const TFont& Font, const TControl& Surface);
    ~TTextMeasure();
    TTextMeasure(const TTextMeasure&) = delete;
    TTextMeasure& operator=(const TTextMeasure&) = delete;

    int Ascent() const;
    int Descent() const;
    // The height of the characters themselves: the cell without its internal leading.
    int CharHeight() const;
    int TextWidth(const std::string& Text) const;

private:
    TFont FFont;
    QFont FQFont;
    std::unique_ptr<QFontMetrics> FMetrics;
};

} // namespace platform
