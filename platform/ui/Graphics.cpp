#include "platform/ui/Graphics.h"

#include "platform/core/Charset.h"
#include "platform/core/OemText.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <cmath>

namespace platform {

namespace {
// Families that draw what the mapped Latin families lack (release names in Chinese,
// Japanese or Korean), proportional and fixed-pitch; empty when none is installed.
QString CjkFamily;
QString CjkFixedFamily;
} // namespace

QColor ToQColor(TColor color)
{
    if (color & 0x80000000) {
        QPalette pal = QApplication::palette();
        switch (color) {
        case clBtnFace: return pal.color(QPalette::Button);
        case clBtnShadow: return pal.color(QPalette::Dark);
        case clBtnHighlight: return pal.color(QPalette::Light);
        case clWindowText: return pal.color(QPalette::WindowText);
        case clWindow: return pal.color(QPalette::Base);
        case clGrayText: return pal.color(QPalette::Disabled, QPalette::WindowText);
        default: return pal.color(QPalette::Window);
        }
    }
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

void TFont::Changed()
{
    if (OnChange)
        OnChange();
}

void TFont::SetName(const std::string& name)
{
    if (name != FName) {
        FName = name;
        Changed();
    }
}

void TFont::SetHeight(int height)
{
    if (height != FHeight) {
        FHeight = height;
        Changed();
    }
}

int TFont::Size() const { return static_cast<int>(std::lround(-FHeight * 72.0 / 96.0)); }

void TFont::SetSize(int points) { SetHeight(-static_cast<int>(std::lround(points * 96.0 / 72.0))); }

void TFont::SetStyle(unsigned style)
{
    if (style != FStyle) {
        FStyle = style;
        Changed();
    }
}

void TFont::SetColor(TColor color)
{
    if (color != FColor) {
        FColor = color;
        Changed();
    }
}

void TFont::SetCharset(TFontCharset charset)
{
    if (charset != FCharset) {
        FCharset = charset;
        Changed();
    }
}

void TFont::Assign(const TFont& other)
{
    FName = other.FName;
    FHeight = other.FHeight;
    FStyle = other.FStyle;
    FColor = other.FColor;
    FCharset = other.FCharset;
    Changed();
}

QFont TFont::ToQFont() const
{
    QFont f(QString::fromStdString(FName));
    // A negative height is the character height without internal leading, which is Qt's pixel size.
    f.setPixelSize(FHeight < 0 ? -FHeight : std::max(1, FHeight * 4 / 5));
    f.setBold(FStyle & fsBold);
    f.setItalic(FStyle & fsItalic);
    f.setUnderline(FStyle & fsUnderline);
    if (FName == "Terminal")
        f.setStyleHint(QFont::TypeWriter);
    const QString& cjk = FName == "Terminal" ? CjkFixedFamily : CjkFamily;
    // The mapped family itself comes first: a list is tried in order before any substitution.
    if (!cjk.isEmpty())
        f.setFamilies({QFont::substitute(f.family()), cjk});
    return f;
}

QString TFont::Decode(const std::string& bytes) const
{
    const std::string utf8 = FCharset == OEM_CHARSET ? OemTextToUtf8(bytes) : AnsiTextToUtf8(bytes);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

void InstallFontSubstitutes()
{
    const QStringList families = QFontDatabase::families();
    auto firstPresent = [&](const QStringList& wanted) -> QString {
        for (const QString& w : wanted)
            for (const QString& f : families)
                if (f.compare(w, Qt::CaseInsensitive) == 0)
                    return f;
        return {};
    };
    QString sans = firstPresent({"Liberation Sans", "Arimo", "DejaVu Sans"});
    if (!sans.isEmpty()) {
        QFont::insertSubstitution("Arial", sans);
        QFont::insertSubstitution("MS Sans Serif", sans);
    }
    QString fixed = firstPresent({"Terminus", "Terminus (TTF)", "Fixed", "DejaVu Sans Mono", "Liberation Mono"});
    if (!fixed.isEmpty())
        QFont::insertSubstitution("Terminal", fixed);
    CjkFamily = firstPresent({"WenQuanYi Micro Hei", "Noto Sans CJK SC", "Droid Sans Fallback"});
    CjkFixedFamily = firstPresent({"WenQuanYi Micro Hei Mono", "Noto Sans Mono CJK SC"});
    if (CjkFixedFamily.isEmpty())
        CjkFixedFamily = CjkFamily;
}

} // namespace platform
