#pragma once
// The OEM font ("Terminal") as the windows draw it: a fixed-pitch bitmap font whose glyphs
// fill a grid of cells. Each glyph is taken once at its own size (one font pixel to one
// device pixel) and drawn on a larger screen at a whole multiple of that size, one font
// pixel to a square of device pixels, so block characters stay solid and touch their
// neighbours; a fractional screen scale draws at the whole multiple below it and keeps
// the cells on the device pixel grid.
#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <memory>

class QPainter;

namespace platform {

class TFont;

class TCellFont {
public:
    explicit TCellFont(const QFont& font);

    // The bitmap font that stands in for the OEM font at a height; null for any other font.
    // The 8-pixel size is the PC's 8x8 character set; larger ones a terminal font.
    static const TCellFont* For(const TFont& font);

    // The whole multiple at which glyphs are drawn on a screen of this scale (at least 1).
    static int GlyphScale(double deviceScale);

    // One cell at the font's own size, in device pixels.
    QSize Cell() const { return FCell; }
    // The face the glyphs come from, at its own size.
    const QFont& Font() const { return FFont; }

    // The glyph of one character at its own size: opaque where the font sets a pixel.
    QImage Glyph(char32_t c) const;

    // Draws characters into cells from `origin`, one cell per character, with the painter
    // counting in device pixels (see DrawDevicePixels); `scale` is the glyph scale.
    void DrawLine(QPainter& p, QPoint origin, const QString& text, int scale, QColor colour) const;

    // Breaks a text into lines of at most `columns` cells: at spaces where it can, inside a
    // word only when the word alone is wider; line breaks in the text start a new line.
    static QStringList Wrap(const QString& text, int columns);

private:
    const QImage& Cached(char32_t c, int scale, QColor colour) const;

    QFont FFont;
    QSize FCell;
    int FAscent = 0;
    mutable QHash<char32_t, QImage> FGlyphs;
    // Images, not pixmaps: the cache lives as long as the program, past the application object.
    mutable QHash<QString, QImage> FTinted;
};

} // namespace platform
