#include "tools/skinpainter/SkinPainter.h"

#include "platform/ui/PictureScale.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

namespace skin {

namespace {

// Our own generator and hash: the standard distributions differ between libraries, and the
// committed pictures must come out the same wherever the painter runs.
class Rng {
public:
    explicit Rng(uint64_t seed) : State(seed) {}
    uint64_t Next()
    {
        uint64_t z = (State += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double Uniform() { return double(Next() >> 11) * (1.0 / 9007199254740992.0); }
    double Range(double lo, double hi) { return lo + (hi - lo) * Uniform(); }

private:
    uint64_t State;
};

double Hash01(int x, int y, uint32_t seed)
{
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return double(h ^ (h >> 16)) / 4294967295.0;
}

// Smooth noise in [0, 1] on a grid of `cell` pixels.
double ValueNoise(double x, double y, double cell, uint32_t seed)
{
    const double gx = x / cell, gy = y / cell;
    const int x0 = int(std::floor(gx)), y0 = int(std::floor(gy));
    double fx = gx - x0, fy = gy - y0;
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    const double a = Hash01(x0, y0, seed), b = Hash01(x0 + 1, y0, seed);
    const double c = Hash01(x0, y0 + 1, seed), d = Hash01(x0 + 1, y0 + 1, seed);
    return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

int Clamp255(double v) { return std::clamp(int(std::lround(v)), 0, 255); }

// Three box passes approximate a Gaussian; premultiplied channels blur independently.
void Blur(QImage& image, int logicalRadius)
{
    // The radius is in logical pixels: the same softness at every scale.
    const int radius = std::max(1, int(std::lround(logicalRadius * image.devicePixelRatio())));
    const int w = image.width(), h = image.height();
    std::vector<int> line(std::max(w, h) * 4);
    auto pass = [&](bool horizontal) {
        const int n = horizontal ? w : h, lines = horizontal ? h : w;
        for (int l = 0; l < lines; ++l) {
            auto px = [&](int i) -> QRgb& {
                return horizontal ? reinterpret_cast<QRgb*>(image.scanLine(l))[i]
                                  : reinterpret_cast<QRgb*>(image.scanLine(i))[l];
            };
            for (int i = 0; i < n; ++i) {
                const QRgb p = px(i);
                line[i * 4 + 0] = qAlpha(p);
                line[i * 4 + 1] = qRed(p);
                line[i * 4 + 2] = qGreen(p);
                line[i * 4 + 3] = qBlue(p);
            }
            const int span = 2 * radius + 1;
            for (int i = 0; i < n; ++i) {
                int sum[4] = {0, 0, 0, 0};
                for (int k = i - radius; k <= i + radius; ++k) {
                    const int j = std::clamp(k, 0, n - 1);
                    for (int c = 0; c < 4; ++c)
                        sum[c] += line[j * 4 + c];
                }
                px(i) = qRgba(sum[1] / span, sum[2] / span, sum[3] / span, sum[0] / span);
            }
        }
    };
    for (int i = 0; i < 3; ++i) {
        pass(true);
        pass(false);
    }
}

// A canvas of the window's logical size at a scale: painters on it draw in logical pixels,
// while every device pixel is painted.
QImage NewCanvas(double scale, QColor fill = Qt::transparent)
{
    QImage image(platform::ToDevicePixels(QRect(QPoint(0, 0), WindowSize), scale).size(),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(fill);
    return image;
}

QImage BlankLike(const QImage& canvas) { return NewCanvas(canvas.devicePixelRatio()); }

QFont Font(const char* family, int pixelSize, bool bold, bool italic = false)
{
    QFont font(QString::fromLatin1(family));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setItalic(italic);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    // A substituted face would change every letter: better no picture than a wrong one.
    if (QFontInfo(font).family().compare(QString::fromLatin1(family), Qt::CaseInsensitive) != 0)
        throw std::runtime_error(std::string("font not installed: ") + family);
    return font;
}

// A torn sheet: the outer edge and, inside it, the edge of the red surface, between them the
// paler paper core that a tear lays bare.
struct Tear {
    QPainterPath Outer;
    QPainterPath Inner;
};

Tear TearRect(const QRectF& r, uint64_t seed)
{
    Rng rng(seed);
    QPolygonF outer, inner;
    const QPointF corners[4] = {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()};
    const QPointF inward[4] = {{0, 1}, {-1, 0}, {0, -1}, {1, 0}};
    double walk = 0, notch = 0;
    double along = 0;
    for (int side = 0; side < 4; ++side) {
        const QPointF a = corners[side], b = corners[(side + 1) % 4];
        const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
        for (double t = 0; t < length; t += rng.Range(1.2, 3.6)) {
            walk = walk * 0.86 + rng.Range(-1.0, 1.0) * 1.3;
            if (notch < 0.3 && rng.Uniform() < 0.025)
                notch = rng.Range(2.5, 6.0);
            notch *= 0.72;
            const double jitter = rng.Range(-0.7, 0.7);
            // Corners are where sheets tear most: let the edge bite deeper there.
            const double corner = std::max(0.0, 1.0 - std::min(t, length - t) / 18.0);
            const double wave = (ValueNoise(along + t, side * 53.0, 34.0, 78) - 0.5) * 5.0;
            const double off = 3.5 + wave + walk + notch + jitter + corner * 4.0;
            const double n = ValueNoise(along + t, side * 97.0, 7.0, 77);
            const double core = 0.3 + 2.6 * n * n + notch * 0.35;
            const QPointF p = a + (b - a) * (t / length);
            outer << p + inward[side] * off;
            inner << p + inward[side] * (off + core);
        }
        along += length;
    }
    Tear tear;
    tear.Outer.addPolygon(outer);
    tear.Outer.closeSubpath();
    tear.Inner.addPolygon(inner);
    tear.Inner.closeSubpath();
    tear.Inner = tear.Inner.intersected(tear.Outer);
    return tear;
}

const QRectF PanelRect(6, 6, 405, 277);

void PaintSurround(QImage& canvas)
{
    QPainter p(&canvas);
    QRadialGradient g(QPointF(208, 150), 300);
    g.setColorAt(0, QColor(40, 36, 38));
    g.setColorAt(1, QColor(9, 8, 9));
    p.fillRect(canvas.rect(), g);
    p.end();
    for (int y = 0; y < canvas.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(canvas.scanLine(y));
        for (int x = 0; x < canvas.width(); ++x) {
            const double grain = (Hash01(x, y, 5) - 0.5) * 6;
            row[x] =
                qRgb(Clamp255(qRed(row[x]) + grain), Clamp255(qGreen(row[x]) + grain), Clamp255(qBlue(row[x]) + grain));
        }
    }
}

// The red of the panel: a lit diagonal gradient, mottled like dyed card, with a fine grain.
QImage PanelTexture(double scale)
{
    QImage tex = NewCanvas(scale);
    const QSize size = WindowSize;
    const QPointF light(110, 70);
    for (int py = 0; py < tex.height(); ++py) {
        auto* row = reinterpret_cast<QRgb*>(tex.scanLine(py));
        // Noise is sampled at each device pixel's centre in logical pixels; the grain stays per pixel.
        const double y = (py + 0.5) / scale - 0.5;
        for (int px = 0; px < tex.width(); ++px) {
            const double x = (px + 0.5) / scale - 0.5;
            const double d = std::hypot(x - light.x(), (y - light.y()) * 1.25) / 420.0;
            const double lit = 1.0 - std::min(d, 1.0);
            double r = 92 + 120 * lit, g = 8 + 20 * lit, b = 12 + 18 * lit;
            const double mottle = (ValueNoise(x, y, 38, 11) - 0.5) * 0.16 + (ValueNoise(x, y, 9, 12) - 0.5) * 0.10;
            const double fibre = (ValueNoise(x * 0.35, y * 3.0, 2.2, 13) - 0.5) * 0.07;
            const double grain = (Hash01(px, py, 14) - 0.5) * 0.08;
            const double k = 1.0 + mottle + fibre + grain;
            row[px] = qRgb(Clamp255(r * k), Clamp255(g * k), Clamp255(b * k));
        }
    }
    // A few soft creases: a lit side and a shaded side, as on card that has been handled.
    QPainter p(&tex);
    p.setRenderHint(QPainter::Antialiasing);
    Rng rng(2024);
    for (int i = 0; i < 7; ++i) {
        QPolygonF crease;
        QPointF at(rng.Range(20, size.width() - 20), rng.Range(20, size.height() - 20));
        double angle = rng.Range(0, 3.14159);
        for (int k = 0; k < 4; ++k) {
            crease << at;
            angle += rng.Range(-0.35, 0.35);
            const double step = rng.Range(14, 36);
            at += QPointF(std::cos(angle) * step, std::sin(angle) * step);
        }
        const QPointF side(0.8, 0.8);
        p.setPen(QPen(QColor(255, 196, 186, 20), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(crease.translated(-side));
        p.setPen(QPen(QColor(0, 0, 0, 34), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(crease.translated(side));
    }
    return tex;
}

void PaintPanel(QImage& canvas)
{
    const Tear tear = TearRect(PanelRect, 0x51A2);

    QImage shadow = BlankLike(canvas);
    {
        QPainter p(&shadow);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(tear.Outer.translated(3, 5), QColor(0, 0, 0, 235));
    }
    Blur(shadow, 3);

    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawImage(0, 0, shadow);

    QLinearGradient core(PanelRect.topLeft(), PanelRect.bottomRight());
    core.setColorAt(0, QColor(240, 206, 198));
    core.setColorAt(1, QColor(186, 140, 134));
    p.fillPath(tear.Outer, core);

    p.save();
    p.setClipPath(tear.Inner);
    p.drawImage(0, 0, PanelTexture(canvas.devicePixelRatio()));
    // Light falls from the upper left; the far corner sinks into shade.
    QRadialGradient shade(QPointF(150, 110), 330);
    shade.setColorAt(0.55, QColor(0, 0, 0, 0));
    shade.setColorAt(1, QColor(0, 0, 0, 90));
    p.fillRect(canvas.rect(), shade);
    // The red surface lifts a little at the tear: a thin shadow just inside it.
    QPainterPathStroker stroker;
    stroker.setWidth(2.2);
    p.fillPath(stroker.createStroke(tear.Inner), QColor(60, 0, 4, 70));
    p.restore();
}

// Text as outlines, so that it can take gradients and strokes and stays crisp.
QPainterPath TextPath(const QString& text, const QFont& font, double letterSpacing = 0)
{
    QPainterPath path;
    const QFontMetricsF fm(font);
    double x = 0;
    for (const QChar c : text) {
        path.addText(x, 0, font, QString(c));
        x += fm.horizontalAdvance(c) + letterSpacing;
    }
    return path;
}

QPainterPath CentreIn(const QPainterPath& path, const QRectF& box)
{
    const QRectF b = path.boundingRect();
    // Whole-pixel placement keeps stems sharp and the highlight's word on the background's word.
    return path.translated(std::round(box.center().x() - b.center().x()),
                           std::round(box.center().y() - b.center().y()));
}

void DropShadow(QImage& canvas, const QPainterPath& path, QPointF offset, int radius, int alpha)
{
    QImage shadow = BlankLike(canvas);
    {
        QPainter p(&shadow);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(path.translated(offset), QColor(0, 0, 0, alpha));
    }
    Blur(shadow, radius);
    QPainter p(&canvas);
    p.drawImage(0, 0, shadow);
}

QLinearGradient Chrome(const QRectF& box)
{
    QLinearGradient g(box.topLeft(), box.bottomLeft());
    g.setColorAt(0.00, QColor(255, 255, 255));
    g.setColorAt(0.40, QColor(214, 216, 224));
    g.setColorAt(0.50, QColor(98, 100, 112));
    g.setColorAt(0.56, QColor(150, 152, 164));
    g.setColorAt(0.80, QColor(236, 236, 242));
    g.setColorAt(1.00, QColor(178, 178, 190));
    return g;
}

// The group's mark: heavy slanted letters in chrome, cut by two speed lines.
void PaintLogo(QImage& canvas)
{
    const QRectF box(26, 28, 238, 94);
    const QFont font = Font("DejaVu Sans", 100, true, true);
    QPainterPath letters = TextPath(QStringLiteral("QVZ"), font, -4);
    QTransform t;
    {
        const QRectF b = letters.boundingRect();
        const double s = std::min(box.width() / b.width(), box.height() / b.height());
        t.translate(box.left(), box.top());
        t.scale(s, s);
        t.translate(-b.left(), -b.top());
        letters = t.map(letters);
    }
    letters = letters.simplified();
    const QRectF lb = letters.boundingRect();
    // The speed lines cut the capitals, measured from the baseline so the tail of the Q is left alone.
    const double baseline = t.map(QPointF(0, 0)).y();
    const double capTop = t.map(QPointF(0, -QFontMetricsF(font).capHeight())).y();
    QPainterPath cuts;
    for (double y : {0.60, 0.76})
        cuts.addRect(QRectF(lb.left() - 10, std::round(capTop + (baseline - capTop) * y), lb.width() + 20, 3.0));
    const QPainterPath mark = letters.subtracted(cuts);

    // A dark halo lifts the mark off the card.
    DropShadow(canvas, mark, {0, 2}, 5, 170);

    QPainterPathStroker outline;
    outline.setWidth(5);
    outline.setJoinStyle(Qt::RoundJoin);
    const QPainterPath rim = outline.createStroke(mark).united(mark);
    DropShadow(canvas, rim, {3, 4}, 3, 200);

    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(rim, QColor(12, 4, 6));
    p.fillPath(mark, Chrome(lb));
    // A bright edge along the tops of the strokes, as chrome catches the light.
    p.save();
    p.setClipPath(mark.subtracted(mark.translated(0, 1.6)));
    p.fillRect(lb.adjusted(-4, -4, 4, 4), QColor(255, 255, 255, 200));
    p.restore();

    // A glint where the light strikes the top of the Z.
    const QPointF glint(std::round(lb.right() - 28), std::round(capTop + 2));
    QRadialGradient halo(glint, 10);
    halo.setColorAt(0, QColor(255, 255, 255, 230));
    halo.setColorAt(0.35, QColor(255, 255, 255, 80));
    halo.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(glint, 10, 10);
    for (const QPointF ray : {QPointF(20, 0), QPointF(0, 13)}) {
        QLinearGradient rg(glint - ray, glint + ray);
        rg.setColorAt(0, QColor(255, 255, 255, 0));
        rg.setColorAt(0.5, QColor(255, 255, 255, 240));
        rg.setColorAt(1, QColor(255, 255, 255, 0));
        QPolygonF spike;
        const QPointF across(ray.y() != 0 ? 0.9 : 0, ray.x() != 0 ? 0.9 : 0);
        spike << glint - ray << glint + across << glint + ray << glint - across;
        p.setBrush(rg);
        p.drawPolygon(spike);
    }
    p.setBrush(Qt::NoBrush);

    const QFont presentsFont = Font("Liberation Serif", 21, true, true);
    QPainterPath presents = TextPath(QStringLiteral("Presents..."), presentsFont, 0.6);
    const QRectF pb = presents.boundingRect();
    presents.translate(std::round(lb.right() - 6 - pb.right()), std::round(baseline + 38));
    p.end();
    DropShadow(canvas, presents, {1.5, 2}, 1, 220);
    p.begin(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient pg(presents.boundingRect().topLeft(), presents.boundingRect().bottomLeft());
    pg.setColorAt(0, QColor(255, 246, 236));
    pg.setColorAt(1, QColor(214, 196, 186));
    p.fillPath(presents, pg);
    // A hairline that leads into the word.
    const QRectF wb = presents.boundingRect();
    QLinearGradient hg(QPointF(lb.left(), 0), QPointF(wb.left() - 8, 0));
    hg.setColorAt(0, QColor(255, 230, 220, 0));
    hg.setColorAt(1, QColor(255, 230, 220, 170));
    p.fillRect(QRectF(lb.left() + 8, std::round(wb.center().y() + 2), wb.left() - 10 - lb.left() - 8, 1), hg);
}

QFont ButtonFont() { return Font("Liberation Sans", 16, true); }

QPainterPath ButtonWord(const Button& button)
{
    return CentreIn(TextPath(QString::fromLatin1(button.word), ButtonFont(), 1.2), QRectF(button.zone));
}

// At rest the words are pressed into the card: shadow above, light below.
void PaintRestingWords(QImage& canvas)
{
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    for (const Button& b : Buttons) {
        const QPainterPath word = ButtonWord(b);
        p.fillPath(word.translated(0, 1), QColor(255, 170, 160, 60));
        p.fillPath(word.translated(0, -1), QColor(30, 0, 2, 150));
        QLinearGradient g(word.boundingRect().topLeft(), word.boundingRect().bottomLeft());
        g.setColorAt(0, QColor(236, 226, 224));
        g.setColorAt(1, QColor(176, 164, 164));
        p.fillPath(word, g);
    }
    // Small rules between the words tie the column together.
    for (double y : {78.5, 132.5}) {
        QLinearGradient g(QPointF(318, 0), QPointF(396, 0));
        g.setColorAt(0, QColor(0, 0, 0, 0));
        g.setColorAt(0.5, QColor(20, 0, 2, 120));
        g.setColorAt(1, QColor(0, 0, 0, 0));
        p.fillRect(QRectF(318, y - 1, 78, 1), g);
        QLinearGradient l(QPointF(318, 0), QPointF(396, 0));
        l.setColorAt(0, QColor(255, 180, 170, 0));
        l.setColorAt(0.5, QColor(255, 180, 170, 70));
        l.setColorAt(1, QColor(255, 180, 170, 0));
        p.fillRect(QRectF(318, y, 78, 1), l);
    }
}

// Recessed dark fields for the labels the window draws in silver.
void PaintFields(QImage& canvas, const QPainterPath& panel)
{
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);

    // The name bar runs across the whole panel, into the torn edges.
    const QRectF bar(0, NameLabel.top() - 4, WindowSize.width(), NameLabel.height() + 8);
    p.save();
    p.setClipPath(panel);
    QLinearGradient bg(bar.topLeft(), bar.bottomLeft());
    bg.setColorAt(0, QColor(6, 0, 1, 215));
    bg.setColorAt(1, QColor(24, 2, 4, 200));
    p.fillRect(bar, bg);
    p.fillRect(QRectF(bar.left(), bar.top() - 1, bar.width(), 1), QColor(0, 0, 0, 90));
    p.fillRect(QRectF(bar.left(), bar.bottom(), bar.width(), 1), QColor(255, 150, 140, 60));
    p.restore();

    const QRectF box = QRectF(NotesLabel).adjusted(-7, -5, 7, 5);
    QPainterPath field;
    field.addRoundedRect(box, 4, 4);
    QLinearGradient fg(box.topLeft(), box.bottomLeft());
    fg.setColorAt(0, QColor(4, 0, 1, 235));
    fg.setColorAt(1, QColor(22, 3, 5, 215));
    p.fillPath(field, fg);
    // Inner shadow along the top and a lit lip along the bottom: the box sits below the card.
    p.save();
    p.setClipPath(field);
    QLinearGradient inner(box.topLeft(), box.topLeft() + QPointF(0, 6));
    inner.setColorAt(0, QColor(0, 0, 0, 160));
    inner.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(box, inner);
    p.restore();
    QPainterPath lip;
    lip.addRoundedRect(box.adjusted(-0.5, -0.5, 0.5, 0.5), 4.5, 4.5);
    p.setBrush(Qt::NoBrush);
    QLinearGradient lg(box.topLeft(), box.bottomLeft());
    lg.setColorAt(0, QColor(0, 0, 0, 140));
    lg.setColorAt(1, QColor(255, 160, 150, 90));
    p.setPen(QPen(QBrush(lg), 1));
    p.drawPath(lip);
}

// The scroller paints black, so the strip under it is black to the last bit: it starts on a
// 16-pixel row, where the JPEG's blocks of colour start, and the rule above it is neutral grey.
void PaintScrollerStrip(QImage& canvas)
{
    QPainter p(&canvas);
    const int top = 288;
    p.fillRect(QRect(0, top, WindowSize.width(), WindowSize.height() - top), Qt::black);
    QLinearGradient g(QPointF(0, 0), QPointF(WindowSize.width(), 0));
    g.setColorAt(0, QColor(60, 60, 60, 0));
    g.setColorAt(0.5, QColor(92, 92, 92));
    g.setColorAt(1, QColor(60, 60, 60, 0));
    p.fillRect(QRectF(0, top - 1, WindowSize.width(), 1), g);
}

// The raised button of a highlight, over the same word of the background.
void PaintRaisedButton(QImage& canvas, const Button& b)
{
    const QPainterPath word = ButtonWord(b);
    const QPointF c = QRectF(b.zone).center();
    // Centred on the word, but with its rim three pixels inside the picture: the JPEG shares colour
    // between pairs of rows, and a rim on the second row would tint the first, a seam in the window.
    const double top = std::max(std::round(c.y() - 11), double(b.picture.top() + 3));
    const QRectF face(std::round(c.x() - 45), top, 90, 22);
    QPainterPath body;
    body.addRoundedRect(face, 3.5, 3.5);
    DropShadow(canvas, body, {1, 2}, 1, 200);

    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath edge;
    edge.addRoundedRect(face.adjusted(-1, -1, 1, 1), 4.5, 4.5);
    p.fillPath(edge, QColor(26, 0, 2));
    QLinearGradient fg(face.topLeft(), face.bottomLeft());
    fg.setColorAt(0, QColor(255, 104, 86));
    fg.setColorAt(0.48, QColor(236, 40, 32));
    fg.setColorAt(0.52, QColor(212, 22, 20));
    fg.setColorAt(1, QColor(150, 8, 10));
    p.fillPath(body, fg);
    // Bevel: lit top and left, shaded bottom and right.
    p.save();
    p.setClipPath(body);
    p.fillPath(body.subtracted(body.translated(1, 1.2)), QColor(255, 210, 196, 220));
    p.fillPath(body.subtracted(body.translated(-1, -1.2)), QColor(80, 0, 4, 200));
    QLinearGradient gloss(face.topLeft(), face.topLeft() + QPointF(0, face.height() * 0.5));
    gloss.setColorAt(0, QColor(255, 255, 255, 70));
    gloss.setColorAt(1, QColor(255, 255, 255, 10));
    p.fillRect(QRectF(face.left(), face.top(), face.width(), face.height() * 0.5), gloss);
    p.restore();

    p.fillPath(word.translated(1, 1), QColor(70, 0, 4, 200));
    p.fillPath(word, QColor(255, 255, 255));
}

} // namespace

Pictures PaintSkin(double scale)
{
    QImage canvas = NewCanvas(scale, Qt::black);
    PaintSurround(canvas);
    PaintPanel(canvas);
    const QPainterPath panel = TearRect(PanelRect, 0x51A2).Inner;
    PaintFields(canvas, panel);
    PaintLogo(canvas);
    PaintRestingWords(canvas);
    PaintScrollerStrip(canvas);

    Pictures pictures;
    pictures.background = canvas.convertToFormat(QImage::Format_RGB32);
    for (size_t i = 0; i < Buttons.size(); ++i) {
        QImage lit = canvas.copy();
        PaintRaisedButton(lit, Buttons[i]);
        pictures.highlights[i] =
            lit.copy(platform::ToDevicePixels(Buttons[i].picture, scale)).convertToFormat(QImage::Format_RGB32);
    }
    return pictures;
}

QImage PaintIcon(int size)
{
    QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    const double s = size / 32.0;
    const QRectF tile(0.5 * s, 0.5 * s, 31 * s, 31 * s);
    const double radius = 6 * s;
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath body;
    body.addRoundedRect(tile, radius, radius);
    p.fillPath(body, QColor(20, 2, 4));
    const QRectF inner = tile.adjusted(std::max(1.0, s), std::max(1.0, s), -std::max(1.0, s), -std::max(1.0, s));
    QPainterPath face;
    face.addRoundedRect(inner, radius - s, radius - s);
    QRadialGradient g(inner.topLeft() + QPointF(inner.width() * 0.3, inner.height() * 0.25), inner.width() * 1.1);
    g.setColorAt(0, QColor(236, 52, 44));
    g.setColorAt(1, QColor(110, 6, 10));
    p.fillPath(face, g);

    // Large sizes carry the whole mark; small ones only its first letter, which stays legible.
    const bool full = size >= 48;
    const QString text = full ? QStringLiteral("QVZ") : QStringLiteral("Q");
    QPainterPath mark = TextPath(text, Font("DejaVu Sans", 100, true, full), full ? -4 : 0).simplified();
    const QRectF area = full ? inner.adjusted(inner.width() * 0.10, inner.height() * 0.26, -inner.width() * 0.10,
                                              -inner.height() * 0.26)
                             : inner.adjusted(inner.width() * 0.14, inner.height() * 0.12, -inner.width() * 0.14,
                                              -inner.height() * 0.12);
    const QRectF b = mark.boundingRect();
    const double k = std::min(area.width() / b.width(), area.height() / b.height());
    QTransform t;
    t.translate(area.center().x(), area.center().y());
    t.scale(k, k);
    t.translate(-b.center().x(), -b.center().y());
    mark = t.map(mark);
    if (full) {
        const QRectF mb = mark.boundingRect();
        QPainterPath cut;
        cut.addRect(
            QRectF(mb.left() - 4, mb.top() + mb.height() * 0.66, mb.width() + 8, std::max(1.0, mb.height() * 0.05)));
        mark = mark.subtracted(cut);
    }
    QPainterPathStroker outline;
    outline.setWidth(std::max(1.0, size / 40.0));
    outline.setJoinStyle(Qt::RoundJoin);
    p.fillPath(outline.createStroke(mark).united(mark), QColor(14, 2, 4));
    p.fillPath(mark, Chrome(mark.boundingRect()));
    return icon;
}

QImage Compose(const Pictures& pictures, int button, double scale)
{
    QImage out = pictures.background.convertToFormat(QImage::Format_RGB32);
    out.setDevicePixelRatio(1);
    QPainter p(&out);
    QImage lit = pictures.highlights[button];
    lit.setDevicePixelRatio(1);
    p.drawImage(platform::ToDevicePixels(Buttons[button].picture, scale).topLeft(), lit);
    return out;
}

QStringList Check(const Pictures& pictures, double scale)
{
    QStringList faults;
    const QImage& bg = pictures.background;
    const QSize size = platform::ToDevicePixels(QRect(QPoint(0, 0), WindowSize), scale).size();
    const QString at = QStringLiteral(" (at %1x)").arg(scale);
    if (bg.size() != size) {
        faults << QStringLiteral("background is %1x%2, not %3x%4")
                          .arg(bg.width())
                          .arg(bg.height())
                          .arg(size.width())
                          .arg(size.height()) +
                      at;
        return faults;
    }
    const QRect scroller = platform::ToDevicePixels(Scroller, scale);
    int brightest = 0;
    for (int y = scroller.top(); y <= scroller.bottom(); ++y)
        for (int x = scroller.left(); x <= scroller.right(); ++x) {
            const QRgb c = bg.pixel(x, y);
            brightest = std::max({brightest, qRed(c), qGreen(c), qBlue(c)});
        }
    if (brightest > 2)
        faults << QStringLiteral("the strip under the scroller is not black (a channel reaches %1)").arg(brightest) +
                      at;

    auto diff = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
    };
    for (size_t i = 0; i < Buttons.size(); ++i) {
        const Button& b = Buttons[i];
        const QImage& hl = pictures.highlights[i];
        const QRect picture = platform::ToDevicePixels(b.picture, scale);
        const QRect zoneRect = platform::ToDevicePixels(b.zone, scale);
        if (hl.size() != picture.size()) {
            faults << QStringLiteral("%1 is %2x%3, not %4x%5")
                              .arg(QString::fromLatin1(b.file))
                              .arg(hl.width())
                              .arg(hl.height())
                              .arg(picture.width())
                              .arg(picture.height()) +
                          at;
            continue;
        }
        // Its outer edge must match the background (no seam), its zone must differ (a visible light).
        long edge = 0, edgeCount = 0, zone = 0, zoneCount = 0;
        for (int y = 0; y < hl.height(); ++y)
            for (int x = 0; x < hl.width(); ++x) {
                const QPoint where = picture.topLeft() + QPoint(x, y);
                const int d = diff(hl.pixel(x, y), bg.pixel(where));
                if (x == 0 || y == 0 || x == hl.width() - 1 || y == hl.height() - 1) {
                    edge += d;
                    ++edgeCount;
                }
                if (zoneRect.contains(where)) {
                    zone += d;
                    ++zoneCount;
                }
            }
        const double edgeMean = edge / double(edgeCount), zoneMean = zone / double(zoneCount);
        if (edgeMean > 12)
            faults << QStringLiteral("%1 does not meet the background at its edge (mean difference %2)")
                              .arg(QString::fromLatin1(b.file))
                              .arg(edgeMean, 0, 'f', 1) +
                          at;
        if (zoneMean < 60)
            faults << QStringLiteral("%1 hardly differs from the background (mean difference %2)")
                              .arg(QString::fromLatin1(b.file))
                              .arg(zoneMean, 0, 'f', 1) +
                          at;
    }
    return faults;
}

double EdgeContrast(const QImage& image, const QRect& area, double scale)
{
    std::vector<int> steps;
    const QRect r = area.intersected(image.rect().adjusted(0, 0, -1, -1));
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb c = image.pixel(x, y), right = image.pixel(x + 1, y), below = image.pixel(x, y + 1);
            auto luma = [](QRgb v) { return 2 * qRed(v) + 5 * qGreen(v) + qBlue(v); };
            steps.push_back(std::max(std::abs(luma(c) - luma(right)), std::abs(luma(c) - luma(below))));
        }
    if (steps.empty())
        return 0;
    // Edges grow with the scale, areas with its square: the strongest 2 % of a 1x picture's steps
    // are as many, per logical pixel of edge, as the strongest 2 % / scale of a finer one.
    const size_t top = std::max<size_t>(1, size_t(double(steps.size()) / (50.0 * scale)));
    std::nth_element(steps.begin(), steps.begin() + long(top), steps.end(), std::greater<int>());
    double sum = 0;
    for (size_t i = 0; i < top; ++i)
        sum += steps[i];
    return sum / double(top) / 8.0;
}

QStringList CheckAgainstBase(const Pictures& base, const Pictures& finer, double scale)
{
    QStringList faults;
    const QString at = QStringLiteral(" (at %1x)").arg(scale);
    const QImage down =
        finer.background.scaled(base.background.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double sum = 0;
    for (int y = 0; y < down.height(); ++y)
        for (int x = 0; x < down.width(); ++x) {
            const QRgb a = down.pixel(x, y), b = base.background.pixel(x, y);
            sum += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
        }
    const double mean = sum / double(down.width() * down.height());
    if (mean > 24)
        faults << QStringLiteral("the background, scaled down, is not the 1x picture (mean difference %1)")
                          .arg(mean, 0, 'f', 1) +
                      at;
    const QImage up = base.background.scaled(finer.background.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QRect logo = platform::ToDevicePixels(LogoBox, scale);
    const double own = EdgeContrast(finer.background, logo, scale),
                 baseline = EdgeContrast(base.background, LogoBox, 1);
    const double scaledUp = EdgeContrast(up, logo, scale);
    // At a fractional scale whole logical pixels fall between device pixels: a little softer.
    const double least = scale == std::floor(scale) ? baseline : 0.9 * baseline;
    if (own < least || own < 1.15 * scaledUp)
        faults << QStringLiteral("the logo is not sharper than the 1x picture scaled up (edge contrast %1, 1x %2, "
                                 "scaled up %3)")
                          .arg(own, 0, 'f', 1)
                          .arg(baseline, 0, 'f', 1)
                          .arg(scaledUp, 0, 'f', 1) +
                      at;
    return faults;
}

} // namespace skin
