#include "platform/ui/Gauge.h"

#include "platform/core/Errors.h"

#include <QPainter>
#include <QTimer>
#include <climits>
#include <cstdio>

namespace platform {

std::string GaugeRangeText(long long low, long long high)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "Value must be between %lld and %lld", low, high);
    return buf;
}

namespace {
// A screen shows no more than this; faster repaints would cost without showing.
constexpr qint64 FrameMs = 16;
} // namespace

TGauge::TGauge(QWidget* parent) : TControl(parent), FPaintTimer(new QTimer(this))
{
    FPaintTimer->setSingleShot(true);
    connect(FPaintTimer, &QTimer::timeout, this, [this] { update(); });
}

void TGauge::SetBackColor(TColor c)
{
    if (c != FBackColor) {
        FBackColor = c;
        update();
    }
}

void TGauge::SetForeColor(TColor c)
{
    if (c != FForeColor) {
        FForeColor = c;
        update();
    }
}

void TGauge::SetBorderStyle(TFormBorderStyle style)
{
    if (style != FBorderStyle) {
        FBorderStyle = style;
        update();
    }
}

void TGauge::SetShowText(bool v)
{
    if (v != FShowText) {
        FShowText = v;
        update();
    }
}

void TGauge::SetProgress(int value)
{
    if (value < FMinValue)
        value = FMinValue;
    else if (value > FMaxValue)
        value = FMaxValue;
    if (value != FProgress) {
        FProgress = value;
        Changed();
    }
}

void TGauge::SetMinValue(int value)
{
    if (value == FMinValue)
        return;
    if (value > FMaxValue)
        throw EInvalidOperation(
            GaugeRangeText(-static_cast<long long>(INT_MAX), static_cast<long long>(FMaxValue) - 1));
    FMinValue = value;
    if (FProgress < value)
        FProgress = value;
    Changed();
}

void TGauge::SetMaxValue(int value)
{
    if (value == FMaxValue)
        return;
    if (value < FMinValue)
        throw EInvalidOperation(GaugeRangeText(static_cast<long long>(FMinValue) + 1, INT_MAX));
    FMaxValue = value;
    if (FProgress > value)
        FProgress = value;
    Changed();
}

int TGauge::PercentDone() const
{
    const long long span = static_cast<long long>(FMaxValue) - FMinValue;
    if (span == 0)
        return 0;
    return static_cast<int>((static_cast<long long>(FProgress) - FMinValue) * 100 / span);
}

QRect TGauge::InnerRect() const { return FBorderStyle == bsSingle ? rect().adjusted(1, 1, -1, -1) : rect(); }

int TGauge::FilledWidth() const
{
    const long long span = static_cast<long long>(FMaxValue) - FMinValue;
    if (span == 0)
        return 0;
    const long long w = InnerRect().width();
    return static_cast<int>((static_cast<long long>(FProgress) - FMinValue) * w / span);
}

void TGauge::Changed()
{
    const int width = FilledWidth();
    const int percent = FShowText ? PercentDone() : 0;
    if (width == FShownWidth && percent == FShownPercent)
        return;
    FShownWidth = width;
    FShownPercent = percent;
    const qint64 since = FLastPaint.isValid() ? FLastPaint.elapsed() : FrameMs;
    if (since >= FrameMs)
        update();
    else if (!FPaintTimer->isActive())
        FPaintTimer->start(static_cast<int>(FrameMs - since));
}

void TGauge::resizeEvent(QResizeEvent* e)
{
    FShownWidth = FilledWidth();
    TControl::resizeEvent(e);
}

void TGauge::paintEvent(QPaintEvent*)
{
    ++FPaintCount;
    FLastPaint.start();
    FShownWidth = FilledWidth();
    FShownPercent = FShowText ? PercentDone() : 0;
    QPainter p(this);
    if (FBorderStyle == bsSingle) {
        p.setPen(ToQColor(clBlack));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    const QRect inner = InnerRect();
    const QRect filled(inner.left(), inner.top(), FShownWidth, inner.height());
    const QRect empty(inner.left() + FShownWidth, inner.top(), inner.width() - FShownWidth, inner.height());
    p.fillRect(filled, ToQColor(FForeColor));
    p.fillRect(empty, ToQColor(FBackColor));
    if (!FShowText)
        return;
    // The text takes the other colour over each part, so it reads on both.
    const QString text = QString::number(FShownPercent) + QLatin1Char('%');
    p.setFont(FFont.ToQFont());
    p.setClipRect(empty);
    p.setPen(ToQColor(FForeColor));
    p.drawText(inner, Qt::AlignCenter, text);
    p.setClipRect(filled);
    p.setPen(ToQColor(FBackColor));
    p.drawText(inner, Qt::AlignCenter, text);
}

} // namespace platform
