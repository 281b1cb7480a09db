#include "platform/ui/Label.h"

#include "platform/ui/CellFont.h"
#include "platform/ui/DevicePixels.h"

#include <QFontMetrics>
#include <QPainter>
#include <cmath>

namespace platform {

TLabel::TLabel(QWidget* parent) : TControl(parent)
{
    FColor = clBtnFace;
    FFont.SetColor(clWindowText);
}

void TLabel::SetCaption(const std::string& caption)
{
    if (caption == FCaption)
        return;
    FCaption = caption;
    AdjustBounds();
    update();
}

void TLabel::SetAutoSize(bool v)
{
    FAutoSize = v;
    AdjustBounds();
}

void TLabel::SetWordWrap(bool v)
{
    FWordWrap = v;
    AdjustBounds();
    update();
}

void TLabel::SetAlignment(TLabelAlignment a)
{
    FAlignment = a;
    update();
}

void TLabel::SetTransparent(bool v)
{
    FTransparent = v;
    update();
}

QString TLabel::DisplayText() const { return FFont.Decode(FCaption); }

void TLabel::FontChanged()
{
    AdjustBounds();
    update();
}

int TLabel::TextFlags() const
{
    int flags = Qt::AlignTop;
    flags |= FAlignment == laCenter ? Qt::AlignHCenter : FAlignment == laRightJustify ? Qt::AlignRight : Qt::AlignLeft;
    if (FWordWrap)
        flags |= Qt::TextWordWrap;
    return flags;
}

void TLabel::AdjustBounds()
{
    if (!FAutoSize)
        return;
    QString text = DisplayText();
    if (const TCellFont* cells = TCellFont::For(FFont)) {
        // A cell as drawn on this screen, in logical pixels: a whole multiple of the font's pixels.
        const double scale = devicePixelRatioF();
        const QSizeF drawn = QSizeF(cells->Cell()) * (TCellFont::GlyphScale(scale) / scale);
        const QSize cell(std::max(1, int(std::ceil(drawn.width()))), std::max(1, int(std::ceil(drawn.height()))));
        if (FWordWrap) {
            resize(width(),
                   cell.height() * int(std::max<qsizetype>(1, TCellFont::Wrap(text, width() / cell.width()).size())));
        } else {
            const QStringList lines = TCellFont::Wrap(text, 1 << 20);
            qsizetype widest = 0;
            for (const QString& line : lines)
                widest = std::max(widest, line.toUcs4().size());
            resize(std::max(1, int(widest) * cell.width()), cell.height() * int(lines.size()));
        }
        return;
    }
    QFontMetrics fm(FFont.ToQFont());
    if (FWordWrap) {
        QRect r =
            fm.boundingRect(QRect(0, 0, width(), 100000), TextFlags(), text.isEmpty() ? QStringLiteral(" ") : text);
        resize(width(), r.height());
    } else {
        // Sized to the text; an empty caption keeps one line's height, as the platform's label does.
        resize(std::max(1, fm.horizontalAdvance(text)), fm.height());
    }
}

void TLabel::PaintCells(QPainter& p, const TCellFont& cells)
{
    // Counted in device pixels from the label's corner, cells a whole multiple of the font's pixels.
    const double scale = PainterScale(p);
    const int glyphScale = TCellFont::GlyphScale(scale);
    const QSize cell = cells.Cell() * glyphScale;
    const QSize area(int(std::floor(width() * scale + 1e-6)), int(std::floor(height() * scale + 1e-6)));
    const QStringList lines = TCellFont::Wrap(DisplayText(), FWordWrap ? area.width() / cell.width() : 1 << 20);
    QPixmap canvas(area);
    canvas.fill(Qt::transparent);
    {
        QPainter c(&canvas);
        const QColor ink = isEnabled() ? ToQColor(FFont.Color()) : ToQColor(clBtnShadow);
        for (qsizetype i = 0; i < lines.size() && i * cell.height() < area.height(); ++i) {
            const int used = int(lines[i].toUcs4().size()) * cell.width();
            const int left = FAlignment == laCenter         ? (area.width() - used) / 2
                             : FAlignment == laRightJustify ? area.width() - used
                                                            : 0;
            cells.DrawLine(c, QPoint(left, int(i) * cell.height()), lines[i], glyphScale, ink);
        }
    }
    DrawDevicePixels(p, *this, QPoint(0, 0), canvas);
}

void TLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!FTransparent)
        p.fillRect(rect(), ToQColor(FColor));
    if (const TCellFont* cells = TCellFont::For(FFont)) {
        PaintCells(p, *cells);
        return;
    }
    p.setFont(FFont.ToQFont());
    const QString text = DisplayText();
    if (!isEnabled()) {
        // The platform's greyed text: a light copy offset by one pixel under the grey text.
        p.setPen(ToQColor(clBtnHighlight));
        p.drawText(rect().translated(1, 1), TextFlags(), text);
        p.setPen(ToQColor(clBtnShadow));
    } else {
        p.setPen(ToQColor(FFont.Color()));
    }
    p.drawText(rect(), TextFlags(), text);
}

} // namespace platform
