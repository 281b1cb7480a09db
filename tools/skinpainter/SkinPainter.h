#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <array>

// Where the main window puts things; the artwork is painted to fit these rectangles.
namespace skin {

inline constexpr QSize WindowSize{417, 322};

struct Button {
    const char* file; // picture file name under skin/
    const char* word; // the word on the background and on the highlight
    QRect zone;       // the invisible label that catches the mouse
    QRect picture;    // the highlight picture, placed over the background
};

inline constexpr std::array<Button, 3> Buttons{{
    {"install.jpg", "INSTALL", QRect(314, 38, 84, 24), QRect(306, 33, 107, 36)},
    {"nfo.jpg", "NFO", QRect(333, 91, 47, 22), QRect(306, 87, 107, 37)},
    {"quit.jpg", "QUIT", QRect(328, 144, 55, 22), QRect(306, 142, 107, 37)},
}};

inline constexpr QRect NameLabel{25, 194, 371, 16};
inline constexpr QRect NotesLabel{28, 226, 366, 35};
inline constexpr QRect Scroller{40, 302, 338, 14};

struct Pictures {
    QImage background;
    std::array<QImage, 3> highlights; // in the order of Buttons
};

// Paints the background and the three highlights at a scale (device pixels per logical pixel);
// each highlight is cut from the same canvas, so its edges meet the background without a seam.
Pictures PaintSkin(double scale);

// The program icon at one size, drawn for that size rather than scaled.
QImage PaintIcon(int size);

// The background with one highlight laid over it, as the window shows it under the mouse.
QImage Compose(const Pictures& pictures, int button, double scale);

// Checks pictures read back from disk against the layout at their scale; returns the faults
// found, empty when none.
QStringList Check(const Pictures& pictures, double scale);

// Checks a finer scale against the 1x pictures: the same drawing (scaled down it matches 1x)
// with detail of its own (it is not the 1x picture scaled up).
QStringList CheckAgainstBase(const Pictures& base, const Pictures& finer, double scale);

// Edge contrast per device pixel over an area of a picture at a scale: the mean of the strongest
// steps between neighbouring pixels (2 % of them at 1x, fewer at finer scales, where edges take a
// smaller share of the pixels). A sharp picture keeps it at any scale; a scaled-up one loses it.
double EdgeContrast(const QImage& image, const QRect& area, double scale);

// Where the logo lies, in logical pixels.
inline constexpr QRect LogoBox{26, 28, 238, 94};

} // namespace skin
