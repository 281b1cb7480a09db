#include "platform/ui/Canvas.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>

namespace platform {

TBitmap::TBitmap(int Width, int Height, const TControl& Surface)
{
    const qreal ratio = Surface.devicePixelRatioF();
    FPixmap = std::make_unique<QPixmap>(QSize(Width, Height) * ratio);
    FPixmap->setDevicePixelRatio(ratio);
}

TBitmap::~TBitmap() = default;

TCanvas::TCanvas(QPainter& Painter) : FPainter(&Painter) {}

TCanvas::TCanvas(TBitmap& Bitmap)
    : FOwnPainter(std::make_unique<QPainter>(Bitmap.FPixmap.get())), FPainter(FOwnPainter.get())
{
}

TCanvas::~TCanvas() = default;

void TCanvas::SetFont(const TFont& Font)
{
    FFont.Assign(Font);
    FPainter->setFont(FFont.ToQFont());
}

void TCanvas::FillRect(int X, int Y, int Width, int Height, TColor Color)
{
    FPainter->fillRect(QRect(X, Y, Width, Height), ToQColor(Color));
}

void TCanvas::TextOut(int X, int Y, const std::string& Text, TColor Color)
{
    FPainter->setBackgroundMode(Qt::TransparentMode);
    FPainter->setPen(ToQColor(Color));
    FPainter->drawText(QPoint(X, Y + FPainter->fontMetrics().ascent()), FFont.Decode(Text));
}

int TCanvas::TextWidth(const std::string& Text) const
{
    return FPainter->fontMetrics().horizontalAdvance(FFont.Decode(Text));
}

void TCanvas::Draw(int X, int Y, const TBitmap& Bitmap) { FPainter->drawPixmap(X, Y, *Bitmap.FPixmap); }

TTextMeasure::TTextMeasure(const TFont& Font, const TControl& Surface)
{
    FFont.Assign(Font);
    FQFont = FFont.ToQFont();
    FMetrics = std::make_unique<QFontMetrics>(FQFont, &Surface);
}

TTextMeasure::~TTextMeasure() = default;

int TTextMeasure::Ascent() const { return FMetrics->ascent(); }
int TTextMeasure::Descent() const { return FMetrics->descent(); }
int TTextMeasure::CharHeight() const { return FQFont.pixelSize(); }
int TTextMeasure::TextWidth(const std::string& Text) const { return FMetrics->horizontalAdvance(FFont.Decode(Text)); }

} // namespace platform
