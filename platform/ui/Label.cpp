#include "platform/ui/Label.h"

#include <QFontMetrics>
#include <QPainter>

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
    QFontMetrics fm(FFont.ToQFont());
    QString text = DisplayText();
    if (FWordWrap) {
        QRect r = fm.boundingRect(QRect(0, 0, width(), 100000), TextFlags(), text.isEmpty() ? QStringLiteral(" ") : text);
        resize(width(), r.height());
    } else {
        // Sized to the text; an empty caption keeps one line's height, as the platform's label does.
        resize(std::max(1, fm.horizontalAdvance(text)), fm.height());
    }
}

void TLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!FTransparent)
        p.fillRect(rect(), ToQColor(FColor));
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
