// The scrolling text control: positions, measuring, styles in pixels, the timer's pass and its events.
#include "controls/ScrollText.h"

#include "platform/core/Errors.h"

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QTest>
#include <climits>
#include <cmath>
#include <memory>

using namespace platform;

static_assert(tsNormal == 0 && tsRaised == 1 && tsLowered == 2 && tsShaddow == 3);
static_assert(sdStatic == 0 && sdRightToLeft == 1 && sdLeftToRight == 2 && sdTopToBottom == 3 && sdBottomToTop == 4);
static_assert(taCenter == 0 && taLeftJustify == 1 && taRightJustify == 2);

// Reads the measured values and steps the timer by hand, so a pass is deterministic.
class ScrollTextInspector {
public:
    static int CurrentStep(const TCustomScrollText& c) { return c.CurrentStep; }
    static int LineHeight(const TCustomScrollText& c) { return c.LineHeight; }
    static int WidestLine(const TCustomScrollText& c) { return c.WidestLine; }
    static int BlockHeight(const TCustomScrollText& c) { return c.BlockHeight; }
    static int OffsetX(const TCustomScrollText& c) { return c.OffsetX; }
    static int OffsetY(const TCustomScrollText& c) { return c.OffsetY; }
    static void Measure(TCustomScrollText& c) { c.MeasureText(); }
    static void Tick(TCustomScrollText& c) { c.TimerTick(c.StepTimer.get()); }
    static const TTimer& Timer(const TCustomScrollText& c) { return *c.StepTimer; }
};
using I = ScrollTextInspector;

namespace {

const QColor Background(0, 0, 0);
const QColor TextColour(0, 255, 0);
const QColor Highlight(255, 0, 0); // clBtnHighlight
const QColor Shadow(0, 0, 255);    // clBtnShadow

// Bounding box of the pixels where one colour channel shows (0 red, 1 green, 2 blue).
QRect Ink(const QImage& image, int channel)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            const int v = channel == 0 ? qRed(p) : channel == 1 ? qGreen(p) : qBlue(p);
            if (v > 0)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

QImage Render(TCustomScrollText& c) { return c.grab().toImage().convertToFormat(QImage::Format_RGB32); }

int TextWidth(const TFont& font, const std::string& text)
{
    return QFontMetrics(font.ToQFont()).horizontalAdvance(font.Decode(text));
}

} // namespace

class ScrollTextTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void roundsHalfToEven_data();
    void roundsHalfToEven();
    void positions_data();
    void positions();
    void alignmentOffsets_data();
    void alignmentOffsets();

    void constructorValues();
    void setterWithoutParentWindowFails();
    void measuresLinesAndBlock();
    void renderedPositionFollowsTheStep();
    void raisedCopiesInTheSystemColours();
    void speedIsClampedAndGivenToTheTimer_data();
    void speedIsClampedAndGivenToTheTimer();
    void noLinesShowsOnlyTheBackground();
    void onePassWithoutContinuous();
    void staticStopsAndAMovingDirectionRestarts();
    void lowerStepsEndsThePassAtTheNextTick();
    void stepsBelowOneEndAPass_data();
    void stepsBelowOneEndAPass();
    void linesChangedInPlaceShowAtTheNextTick();
    void eventsOverOnePass();
    void timerTicksThroughTheEventLoop();
    void tickPaintsWithoutTheWindowBeneath();

private:
    // The main window's strip on a shown host, stepped by hand (the real timer runs once a second at most).
    TScrollText* MakeStrip(int width = 338, int height = 14);

    std::unique_ptr<TWidget> host;
};

void ScrollTextTest::initTestCase()
{
    InstallFontSubstitutes();
    QPalette pal = QApplication::palette();
    pal.setColor(QPalette::Light, Highlight);
    pal.setColor(QPalette::Dark, Shadow);
    QApplication::setPalette(pal);
}

void ScrollTextTest::init()
{
    host = std::make_unique<TWidget>();
    host->resize(420, 120);
    host->show();
    QVERIFY(QTest::qWaitForWindowExposed(host.get()));
}

void ScrollTextTest::cleanup() { host.reset(); }

TScrollText* ScrollTextTest::MakeStrip(int width, int height)
{
    auto* c = new TScrollText(host.get());
    c->setObjectName(QStringLiteral("ScrollText1"));
    c->SetBounds(10, 10, width, height);
    c->SetSpeed(1000);
    c->SetColor(clBlack);
    c->Font().SetName("MS Sans Serif");
    c->Font().SetHeight(-11);
    c->Font().SetColor(0x00FF00);
    c->Font().SetCharset(ANSI_CHARSET);
    c->show();
    return c;
}

void ScrollTextTest::roundsHalfToEven_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("rounded");
    QTest::newRow("218.5") << 218.5 << 218;
    QTest::newRow("219.5") << 219.5 << 220;
    QTest::newRow("-2.5") << -2.5 << -2;
    QTest::newRow("2.5") << 2.5 << 2;
    QTest::newRow("3.5") << 3.5 << 4;
    QTest::newRow("-5.4625") << -5.4625 << -5;
    QTest::newRow("431.5375") << 431.5375 << 432;
    QTest::newRow("huge saturates") << 1e20 << INT_MAX;
    QTest::newRow("-huge saturates") << -1e20 << INT_MIN;
    QTest::newRow("nan") << std::nan("") << 0;
}

void ScrollTextTest::roundsHalfToEven()
{
    QFETCH(double, value);
    QFETCH(int, rounded);
    QCOMPARE(RoundHalfEven(value), rounded);
}

void ScrollTextTest::positions_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    // Width 338, Height 14, widest line 99, block 15 high, offsets (7, 3), 80 steps.
    QTest::newRow("rtl step 0") << int(sdRightToLeft) << 0 << 338 << 3;
    QTest::newRow("rtl step 1") << int(sdRightToLeft) << 1 << 333 << 3;
    QTest::newRow("rtl step 40") << int(sdRightToLeft) << 40 << 119 << 3;
    QTest::newRow("rtl step 80") << int(sdRightToLeft) << 80 << -99 << 3;
    QTest::newRow("rtl step 81") << int(sdRightToLeft) << 81 << -104 << 3;
    QTest::newRow("ltr step 0") << int(sdLeftToRight) << 0 << -99 << 3;
    QTest::newRow("ltr step 1") << int(sdLeftToRight) << 1 << -94 << 3;
    QTest::newRow("ltr step 40") << int(sdLeftToRight) << 40 << 119 << 3;
    QTest::newRow("ltr step 80") << int(sdLeftToRight) << 80 << 338 << 3;
    QTest::newRow("ttb step 0") << int(sdTopToBottom) << 0 << 7 << -15;
    QTest::newRow("ttb step 40") << int(sdTopToBottom) << 40 << 7 << -1; // 14.5 gives 14
    QTest::newRow("ttb step 80") << int(sdTopToBottom) << 80 << 7 << 14;
    QTest::newRow("btt step 0") << int(sdBottomToTop) << 0 << 7 << 14;
    QTest::newRow("btt step 40") << int(sdBottomToTop) << 40 << 7 << -1;
    QTest::newRow("btt step 81") << int(sdBottomToTop) << 81 << 7 << -15; // -0.3625 gives 0
    QTest::newRow("static") << int(sdStatic) << 40 << 7 << 3;
}

void ScrollTextTest::positions()
{
    QFETCH(int, direction);
    QFETCH(int, step);
    QFETCH(int, x);
    QFETCH(int, y);
    const TScrollPos p = ScrollPosition(TScrollDirection(direction), step / 80.0, 338, 14, 99, 15, 7, 3);
    QCOMPARE(p.X, x);
    QCOMPARE(p.Y, y);
}

void ScrollTextTest::alignmentOffsets_data()
{
    QTest::addColumn<int>("alignment");
    QTest::addColumn<int>("widest");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("offset");
    QTest::newRow("centre, 5 narrower") << int(taCenter) << 100 << 95 << 2;
    QTest::newRow("centre, 7 narrower") << int(taCenter) << 100 << 93 << 4;
    QTest::newRow("centre, widest") << int(taCenter) << 100 << 100 << 0;
    QTest::newRow("centre, raised extra") << int(taCenter) << 52 << 50 << 1;
    QTest::newRow("right") << int(taRightJustify) << 100 << 95 << 5;
    QTest::newRow("left") << int(taLeftJustify) << 100 << 95 << 0;
}

void ScrollTextTest::alignmentOffsets()
{
    QFETCH(int, alignment);
    QFETCH(int, widest);
    QFETCH(int, width);
    QFETCH(int, offset);
    QCOMPARE(AlignmentOffset(TAlignment(alignment), widest, width), offset);
}

void ScrollTextTest::constructorValues()
{
    // Constructed without a window: the constructor's own settings measure nothing.
    TScrollText c(nullptr);
    QCOMPARE(c.Width(), 200);
    QCOMPARE(c.Height(), 20);
    QCOMPARE(c.Color(), clBtnFace);
    QCOMPARE(c.Steps(), 80);
    QCOMPARE(c.Speed(), 100);
    QCOMPARE(c.Depth(), 1);
    QVERIFY(c.Continuous());
    QCOMPARE(c.TextStyle(), tsNormal);
    QCOMPARE(c.Alignment(), taCenter);
    QCOMPARE(c.ScrollDirection(), sdRightToLeft);
    QCOMPARE(c.Font().Name(), std::string("Arial"));
    QCOMPARE(c.Font().Size(), 10);
    QCOMPARE(c.Font().Color(), clBlack);
    QCOMPARE(c.Items().Count(), 1);
    QCOMPARE(c.Items()[0], std::string("ScrollText"));
    QVERIFY(!c.testAttribute(Qt::WA_OpaquePaintEvent));
    QVERIFY(I::Timer(c).Enabled());
    QCOMPARE(I::Timer(c).Interval(), 100);
    QCOMPARE(I::CurrentStep(c), 0);
}

void ScrollTextTest::setterWithoutParentWindowFails()
{
    TScrollText c(nullptr);
    c.setObjectName(QStringLiteral("Loose"));
    try {
        c.SetTextStyle(tsRaised);
        QFAIL("measuring without a parent window succeeded");
    } catch (const EInvalidOperation& e) {
        QCOMPARE(std::string(e.what()), std::string("Control 'Loose' has no parent window"));
    }
    QVERIFY_THROWS_EXCEPTION(EInvalidOperation, c.Font().SetHeight(-20));
    // Setters that do not measure work anywhere.
    c.SetSpeed(300);
    c.SetSteps(10);
    QCOMPARE(I::Timer(c).Interval(), 300);
}

void ScrollTextTest::measuresLinesAndBlock()
{
    TScrollText* c = MakeStrip(338, 40);
    TStringList two;
    two.Add("ScrollText");
    two.Add("a longer second line");
    c->SetItems(two);
    const QFont qf = c->Font().ToQFont();
    const QFontMetrics fm(qf);
    const int cell = fm.ascent() + fm.descent();
    const int normalLine = cell + (cell - 11);
    const int w2 = TextWidth(c->Font(), "a longer second line");
    QCOMPARE(I::LineHeight(*c), normalLine);
    QCOMPARE(I::WidestLine(*c), w2);
    QCOMPARE(I::BlockHeight(*c), 2 * normalLine);
    QCOMPARE(I::OffsetX(*c), (338 - w2) / 2);
    QCOMPARE(I::OffsetY(*c), (40 - 2 * normalLine) / 2);

    c->SetTextStyle(tsShaddow);
    c->SetDepth(3);
    QCOMPARE(I::LineHeight(*c), normalLine + 3);
    QCOMPARE(I::WidestLine(*c), w2 + 3);
    c->SetTextStyle(tsLowered);
    QCOMPARE(I::LineHeight(*c), normalLine + 6);
    QCOMPARE(I::WidestLine(*c), w2 + 6);

    // Taller than the control: the block starts at the top edge.
    c->SetHeight(14);
    I::Measure(*c);
    QCOMPARE(I::OffsetY(*c), 0);
}

void ScrollTextTest::renderedPositionFollowsTheStep()
{
    TScrollText* c = MakeStrip();
    for (int i = 0; i < 40; ++i)
        I::Tick(*c);
    QCOMPARE(I::CurrentStep(*c), 40);
    const QRect moving = Ink(Render(*c), 1);
    const int x40 = ScrollPosition(sdRightToLeft, 40 / 80.0, 338, 14, I::WidestLine(*c), I::BlockHeight(*c),
                                   I::OffsetX(*c), I::OffsetY(*c))
                        .X;
    // The same glyphs drawn at the centring offset give the ink's place within the text cell.
    c->SetScrollDirection(sdStatic);
    QCOMPARE(I::CurrentStep(*c), 40);
    const QRect centred = Ink(Render(*c), 1);
    QVERIFY(!moving.isEmpty());
    QCOMPARE(moving.size(), centred.size());
    QCOMPARE(moving.left() - centred.left(), x40 - I::OffsetX(*c));
    QCOMPARE(moving.top(), centred.top());
    // 338 wide: at step 40 the block lies in the left half, just under the centre.
    QCOMPARE(x40, RoundHalfEven((338 + I::WidestLine(*c)) / 2.0) - I::WidestLine(*c));
}

void ScrollTextTest::raisedCopiesInTheSystemColours()
{
    TScrollText* c = MakeStrip(338, 40);
    c->SetScrollDirection(sdStatic);
    const int w = TextWidth(c->Font(), "ScrollText");
    I::Measure(*c);
    const int normalLine = I::LineHeight(*c);
    const QRect plain = Ink(Render(*c), 1);
    const QPoint glyph = plain.topLeft() - QPoint(I::OffsetX(*c), I::OffsetY(*c));

    c->SetTextStyle(tsRaised);
    QCOMPARE(c->Depth(), 1);
    QCOMPARE(I::WidestLine(*c), w + 2);
    QCOMPARE(I::LineHeight(*c), normalLine + 2);
    const QImage raised = Render(*c);
    const int X = I::OffsetX(*c), Y = I::OffsetY(*c);
    const QRect text = Ink(raised, 1), high = Ink(raised, 0), shadow = Ink(raised, 2);
    // Text at (X + 1, Y), highlight at (X, Y - 1) under it, shadow at (X + 2, Y + 1).
    QCOMPARE(text.topLeft(), QPoint(X + 1, Y) + glyph);
    QCOMPARE(text.size(), plain.size());
    QCOMPARE(high.topLeft(), QPoint(X, Y - 1) + glyph);
    QCOMPARE(shadow.bottomRight(), text.bottomRight() + QPoint(1, 1));
    QCOMPARE(raised.pixelColor(0, 0), Background);

    // Lowered swaps the two system colours.
    c->SetTextStyle(tsLowered);
    const QImage lowered = Render(*c);
    QCOMPARE(Ink(lowered, 2).topLeft(), QPoint(X, Y - 1) + glyph);
    QCOMPARE(Ink(lowered, 0).bottomRight(), Ink(lowered, 1).bottomRight() + QPoint(1, 1));
}

void ScrollTextTest::speedIsClampedAndGivenToTheTimer_data()
{
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("stored");
    QTest::newRow("0") << 0 << 1;
    QTest::newRow("-5") << -5 << 1;
    QTest::newRow("5000") << 5000 << 1000;
    QTest::newRow("1000") << 1000 << 1000;
    QTest::newRow("1") << 1 << 1;
    QTest::newRow("250") << 250 << 250;
}

void ScrollTextTest::speedIsClampedAndGivenToTheTimer()
{
    QFETCH(int, speed);
    QFETCH(int, stored);
    TScrollText c(nullptr);
    c.SetSpeed(speed);
    QCOMPARE(c.Speed(), stored);
    QCOMPARE(I::Timer(c).Interval(), stored);
    QVERIFY(I::Timer(c).Enabled());
}

void ScrollTextTest::noLinesShowsOnlyTheBackground()
{
    TScrollText* c = MakeStrip();
    c->Items().Clear();
    int steps = 0;
    c->OnStep = [&](TObject*) { ++steps; };
    I::Tick(*c);
    QCOMPARE(steps, 1);
    QCOMPARE(I::WidestLine(*c), 0);
    QCOMPARE(I::BlockHeight(*c), 0);
    QVERIFY(I::Timer(*c).Enabled());
    const QImage image = Render(*c);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            QCOMPARE(image.pixelColor(x, y), Background);
}

void ScrollTextTest::onePassWithoutContinuous()
{
    TScrollText* c = MakeStrip();
    c->SetSteps(3);
    c->SetContinuous(false);
    int begins = 0, ends = 0;
    c->OnBegin = [&](TObject*) { ++begins; };
    c->OnEnd = [&](TObject*) { ++ends; };
    for (int i = 0; i < 6; ++i)
        I::Tick(*c);
    QCOMPARE(begins, 1);
    QCOMPARE(ends, 1);
    QCOMPARE(I::CurrentStep(*c), 0);
    QVERIFY(!I::Timer(*c).Enabled());

    c->SetContinuous(true);
    QVERIFY(I::Timer(*c).Enabled());
    QCOMPARE(I::CurrentStep(*c), 0);
    I::Tick(*c);
    QCOMPARE(begins, 2);
    QCOMPARE(I::CurrentStep(*c), 1);
}

void ScrollTextTest::staticStopsAndAMovingDirectionRestarts()
{
    TScrollText* c = MakeStrip();
    for (int i = 0; i < 5; ++i)
        I::Tick(*c);
    c->SetScrollDirection(sdStatic);
    QVERIFY(!I::Timer(*c).Enabled());
    I::Tick(*c);
    QCOMPARE(I::CurrentStep(*c), 5);
    // Stopped, the block is drawn at the centring offsets.
    const QRect ink = Ink(Render(*c), 1);
    QVERIFY(std::abs(ink.left() - (338 - 1 - ink.right())) <= 3);

    c->SetScrollDirection(sdRightToLeft);
    QVERIFY(I::Timer(*c).Enabled());
    I::Tick(*c);
    QCOMPARE(I::CurrentStep(*c), 6);

    // After a finished pass, assigning the direction it already has starts the next one.
    c->SetSteps(7);
    c->SetContinuous(false);
    I::Tick(*c);
    I::Tick(*c);
    QVERIFY(!I::Timer(*c).Enabled());
    QCOMPARE(I::CurrentStep(*c), 0);
    c->SetScrollDirection(sdRightToLeft);
    QVERIFY(I::Timer(*c).Enabled());
    I::Tick(*c);
    QCOMPARE(I::CurrentStep(*c), 1);
}

void ScrollTextTest::lowerStepsEndsThePassAtTheNextTick()
{
    TScrollText* c = MakeStrip();
    int ends = 0;
    c->OnEnd = [&](TObject*) { ++ends; };
    for (int i = 0; i < 10; ++i)
        I::Tick(*c);
    c->SetSteps(5);
    QCOMPARE(ends, 0);
    I::Tick(*c);
    QCOMPARE(ends, 1);
    QCOMPARE(I::CurrentStep(*c), 0);
    QVERIFY(I::Timer(*c).Enabled());
}

void ScrollTextTest::stepsBelowOneEndAPass_data()
{
    QTest::addColumn<int>("steps");
    QTest::newRow("0") << 0;
    QTest::newRow("-5") << -5;
}

void ScrollTextTest::stepsBelowOneEndAPass()
{
    // Below 1 the control runs as with 1 step: frames at f = 1 and f = 2, then the pass ends.
    QFETCH(int, steps);
    TScrollText* c = MakeStrip();
    c->SetSteps(steps);
    QCOMPARE(c->Steps(), steps);
    int ends = 0;
    c->OnEnd = [&](TObject*) { ++ends; };
    I::Tick(*c);
    QCOMPARE(ends, 0);
    QVERIFY(Ink(Render(*c), 1).isEmpty()); // just past the left edge
    I::Tick(*c);
    QCOMPARE(ends, 1);
    QCOMPARE(I::CurrentStep(*c), 0);
    QVERIFY(I::Timer(*c).Enabled());
}

void ScrollTextTest::linesChangedInPlaceShowAtTheNextTick()
{
    TScrollText* c = MakeStrip();
    I::Tick(*c);
    const int before = I::WidestLine(*c);
    QCOMPARE(before, TextWidth(c->Font(), "ScrollText"));
    c->Items().SetStrings(0, "a line changed in place, not through the setter");
    QCOMPARE(I::WidestLine(*c), before);
    // The tick paints at once: no event loop runs between.
    I::Tick(*c);
    QCOMPARE(I::WidestLine(*c), TextWidth(c->Font(), "a line changed in place, not through the setter"));
}

void ScrollTextTest::eventsOverOnePass()
{
    TScrollText* c = MakeStrip();
    c->SetSteps(3);
    QStringList seen;
    c->OnBegin = [&](TObject* s) {
        QCOMPARE(s, c);
        seen << QStringLiteral("begin %1").arg(I::CurrentStep(*c));
        // Changed before the first frame, measured by it.
        c->Items().SetStrings(0, "Begun");
    };
    c->OnStep = [&](TObject* s) {
        QCOMPARE(s, c);
        seen << QStringLiteral("step %1 %2")
                    .arg(I::CurrentStep(*c))
                    .arg(I::WidestLine(*c) == TextWidth(c->Font(), "Begun"));
    };
    c->OnEnd = [&](TObject* s) {
        QCOMPARE(s, c);
        seen << QStringLiteral("end %1 %2").arg(I::CurrentStep(*c)).arg(I::Timer(*c).Enabled());
    };
    for (int i = 0; i < 5; ++i)
        I::Tick(*c);
    const QStringList expected{"begin 0",  "step 1 1", "step 2 1", "step 3 1",
                               "step 4 1", "end 4 0",  "begin 0",  "step 1 1"};
    QCOMPARE(seen, expected);
    QVERIFY(I::Timer(*c).Enabled());
}

void ScrollTextTest::timerTicksThroughTheEventLoop()
{
    TScrollText* c = MakeStrip();
    c->SetSpeed(5);
    int steps = 0;
    c->OnStep = [&](TObject*) { ++steps; };
    QTRY_VERIFY_WITH_TIMEOUT(steps >= 3, 5000);
    QCOMPARE(I::CurrentStep(*c), steps);
}

namespace {

// A window that counts how often it paints itself.
class CountingWindow : public TWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

} // namespace

void ScrollTextTest::tickPaintsWithoutTheWindowBeneath()
{
    CountingWindow window;
    window.resize(420, 120);
    auto* c = new TScrollText(&window);
    c->SetBounds(40, 50, 338, 14);
    c->SetSpeed(1000);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    const int before = window.paints;
    I::Tick(*c);
    I::Tick(*c);
    QCOMPARE(window.paints, before);
    // An invalidation does repaint what lies beneath: the control does not claim to be opaque.
    c->SetDepth(2);
    QTRY_VERIFY(window.paints > before);
}

QTEST_MAIN(ScrollTextTest)
#include "ScrollTextTest.moc"
