#include "platform/ui/CellFont.h"

#include "platform/ui/Graphics.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <cmath>
#include <map>
#include <mutex>

namespace platform {

namespace {

QFont BitmapFace(const QString& family, int pixelSize)
{
    QFont f(family);
    f.setPixelSize(pixelSize);
    f.setStyleHint(QFont::TypeWriter, QFont::StyleStrategy(QFont::NoAntialias | QFont::PreferBitmap));
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

bool Installed(const QString& family) { return QFontDatabase::families().contains(family, Qt::CaseInsensitive); }

} // namespace

TCellFont::TCellFont(const QFont& font) : FFont(font)
{
    // Measured on an image of scale 1: the font's own pixels, whatever the screen.
    QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
    const QFontMetrics fm(FFont, &probe);
    FCell = QSize(std::max(1, fm.horizontalAdvance(QLatin1Char('M'))), std::max(1, fm.height()));
    FAscent = fm.ascent();
}

const TCellFont* TCellFont::For(const TFont& font)
{
    if (font.Name() != "Terminal")
        return nullptr;
    const int height = font.Height() < 0 ? -font.Height() : std::max(1, font.Height());
    static std::mutex lock;
    static std::map<int, std::unique_ptr<TCellFont>> fonts;
    const std::lock_guard<std::mutex> guard(lock);
    auto& slot = fonts[height];
    if (!slot) {
        const QString pc = QStringLiteral("Px IBM CGA");
        if (height <= 8 && Installed(pc))
            slot = std::make_unique<TCellFont>(BitmapFace(pc, 8));
        else
            slot = std::make_unique<TCellFont>(BitmapFace(QStringLiteral("Terminal"), height));
    }
    return slot.get();
}

int TCellFont::GlyphScale(double deviceScale) { return std::max(1, int(std::floor(deviceScale + 1e-6))); }

QImage TCellFont::Glyph(char32_t c) const
{
    if (auto it = FGlyphs.constFind(c); it != FGlyphs.constEnd())
        return *it;
    QImage cell(FCell, QImage::Format_ARGB32_Premultiplied);
    cell.fill(Qt::transparent);
    if (c > U' ') {
        QPainter p(&cell);
        p.setFont(FFont);
        p.setPen(Qt::white);
        p.setRenderHint(QPainter::TextAntialiasing, false);
        p.drawText(QPoint(0, FAscent), QString::fromUcs4(&c, 1));
    }
    // A glyph that a fallback face drew smoothly still becomes whole pixels.
    for (int y = 0; y < cell.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(cell.scanLine(y));
        for (int x = 0; x < cell.width(); ++x)
            row[x] = qAlpha(row[x]) >= 128 ? qRgba(255, 255, 255, 255) : 0;
    }
    FGlyphs.insert(c, cell);
    return cell;
}

const QImage& TCellFont::Cached(char32_t c, int scale, QColor colour) const
{
    const QString key = QStringLiteral("%1/%2/%3").arg(uint(c)).arg(scale).arg(colour.rgba());
    if (auto it = FTinted.constFind(key); it != FTinted.constEnd())
        return *it;
    QImage glyph = Glyph(c);
    QImage tinted(glyph.size(), QImage::Format_ARGB32_Premultiplied);
    const QRgb ink = qPremultiply(colour.rgba());
    for (int y = 0; y < glyph.height(); ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(glyph.constScanLine(y));
        auto* dst = reinterpret_cast<QRgb*>(tinted.scanLine(y));
        for (int x = 0; x < glyph.width(); ++x)
            dst[x] = qAlpha(src[x]) ? ink : 0;
    }
    // Nearest neighbour: each font pixel becomes a solid square of device pixels.
    if (scale > 1)
        tinted = tinted.scaled(tinted.size() * scale, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return *FTinted.insert(key, tinted);
}

void TCellFont::DrawLine(QPainter& p, QPoint origin, const QString& text, int scale, QColor colour) const
{
    const int step = FCell.width() * scale;
    int x = origin.x();
    for (const char32_t c : text.toUcs4()) {
        if (c > U' ')
            p.drawImage(QPoint(x, origin.y()), Cached(c, scale, colour));
        x += step;
    }
}

QStringList TCellFont::Wrap(const QString& text, int columns)
{
    QStringList lines;
    columns = std::max(1, columns);
    QString normalised = text;
    normalised.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    for (const QString& paragraph : normalised.split(QLatin1Char('\n'))) {
        const QList<uint> chars = paragraph.toUcs4();
        qsizetype start = 0;
        const qsizetype n = chars.size();
        if (n == 0) {
            lines << QString();
            continue;
        }
        while (start < n) {
            if (n - start <= columns) {
                lines << QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData() + start), n - start);
                break;
            }
            // The last space that lets the line fit; the space itself is not drawn.
            qsizetype cut = -1;
            for (qsizetype i = start + columns; i > start; --i)
                if (chars[i] == ' ') {
                    cut = i;
                    break;
                }
            qsizetype end = cut > start ? cut : start + columns;
            while (end > start + 1 && chars[end - 1] == ' ')
                --end;
            lines << QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData() + start), end - start);
            start = cut > start ? cut + 1 : start + columns;
            while (start < n && chars[start] == ' ')
                ++start;
        }
    }
    return lines;
}

} // namespace platform
