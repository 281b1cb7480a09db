#pragma once
// Pictures come painted at several scales, each in a file of its own beside the 1x one
// ("background.jpg", "background@1.5x.jpg", "background@2x.jpg"). A picture placed at a
// logical position lands on the device pixel that the position rounds to at its scale, so a
// highlight cut from the same canvas as the background meets it without a seam at any scale.
// Header only: the skin painter, which has no widgets, shares these rules with the windows.
#include <QRect>
#include <QString>
#include <array>
#include <cmath>

namespace platform {

inline constexpr std::array<double, 3> PictureScales{1.0, 1.5, 2.0};

// "dir/name.jpg" at 1.5 is "dir/name@1.5x.jpg"; at 1 the name itself.
inline QString ScaledPictureName(const QString& path, double scale)
{
    if (scale == 1.0)
        return path;
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype at = dot > slash ? dot : path.size();
    return path.left(at) + QLatin1Char('@') + QString::number(scale) + QLatin1Char('x') + path.mid(at);
}

// The painted scale that serves a screen best: the smallest one that is not coarser than the
// screen, else the finest there is (scaling a picture down stays sharp, scaling it up does not).
inline double PictureScaleFor(double devicePixelRatio)
{
    for (double s : PictureScales)
        if (s + 1e-6 >= devicePixelRatio)
            return s;
    return PictureScales.back();
}

inline int ToDevicePixels(int logical, double scale) { return int(std::floor(logical * scale + 0.5)); }

// The device pixels a logical rectangle covers at a scale: each edge rounded on its own.
inline QRect ToDevicePixels(const QRect& logical, double scale)
{
    const int left = ToDevicePixels(logical.left(), scale), top = ToDevicePixels(logical.top(), scale);
    const int right = ToDevicePixels(logical.left() + logical.width(), scale);
    const int bottom = ToDevicePixels(logical.top() + logical.height(), scale);
    return QRect(left, top, right - left, bottom - top);
}

} // namespace platform
