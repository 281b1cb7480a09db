#pragma once
// Colours and fonts as the windows name them, mapped onto Qt's.
#include <QColor>
#include <QFont>
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// A position in pixels, on the screen or in a window.
struct TPoint {
    int X;
    int Y;
};

// 0x00BBGGRR, or a system colour with the high bit set.
using TColor = uint32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clBtnFace = 0x8000000F;
constexpr TColor clBtnShadow = 0x80000010;
constexpr TColor clBtnHighlight = 0x80000014;
constexpr TColor clWindowText = 0x80000008;
constexpr TColor clWindow = 0x80000005;
constexpr TColor clGrayText = 0x80000011;

QColor ToQColor(TColor color);

enum TFontCharset { ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, OEM_CHARSET = 255 };
enum TFontStyle { fsBold = 1, fsItalic = 2, fsUnderline = 4 };

// A font as the windows describe it: a family, a height (negative: the character
// height in pixels, positive: the cell height), styles, a colour and a character set.
class TFont {
public:
    std::string Name() const { return FName; }
    void SetName(const std::string& name);
    int Height() const { return FHeight; }
    void SetHeight(int height);
    int Size() const; // points at 96 pixels per inch
    void SetSize(int points);
    unsigned Style() const { return FStyle; }
    void SetStyle(unsigned style);
    TColor Color() const { return FColor; }
    void SetColor(TColor color);
    TFontCharset Charset() const { return FCharset; }
    void SetCharset(TFontCharset charset);
    void Assign(const TFont& other);

    QFont ToQFont() const;
    // Decodes a byte text in this font's character set (ANSI: UTF-8 or Windows-1252; OEM: CP437,
    // or UTF-8 when the text plainly is: a byte-order mark, or valid UTF-8 beyond ASCII).
    QString Decode(const std::string& bytes) const;

    std::function<void()> OnChange;

private:
    void Changed();
    std::string FName = "MS Sans Serif";
    int FHeight = -11;
    unsigned FStyle = 0;
    TColor FColor = clWindowText;
    TFontCharset FCharset = DEFAULT_CHARSET;
};

// Registers the substitutions for the Windows font names ("Arial", "MS Sans Serif", "Terminal").
void InstallFontSubstitutes();

} // namespace platform
