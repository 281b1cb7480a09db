// The gauge's rules: clamping, the range errors and their texts, Progress pulled
// along by the range, the percentage, and repaints only when the picture changes.
#include "platform/core/Errors.h"
#include "platform/ui/Application.h"
#include "platform/ui/Gauge.h"
#include "tests/support/QtTestMain.h"

#include <QImage>
#include <QTest>
#include <climits>

using namespace platform;

class GaugeTest : public QObject {
    Q_OBJECT

    static std::string RangeError(const std::function<void()>& f)
    {
        // Turns both outcomes into a text, so one comparison covers whether an error came and what
        // it said. Exceptions of other types pass through and fail the test.
        try {
            f();
        } catch (const EInvalidOperation& e) {
            return e.what();
        }
        return "no error";
    }

private slots:
    // Qt Test runs percentage() once for each row added here. The column names and types have to
    // match the QFETCH lines there.
    void percentage_data()
    {
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("progress");
        QTest::addColumn<int>("shown"); // Progress after clamping
        QTest::addColumn<int>("percent");
        QTest::newRow("half") << 0 << 100 << 50 << 50 << 50;
        // 2 of 3 is 66.67 per cent, shown as 66, so 100 appears only when the work is done.
        QTest::newRow("truncated, not rounded") << 0 << 3 << 2 << 2 << 66;
        // Minimum and maximum are equal, which would make the percentage a division by zero; it is
        // 0 instead.
        QTest::newRow("empty range") << 0 << 0 << 5 << 0 << 0;
        QTest::newRow("below the range") << 10 << 20 << 3 << 10 << 0;
        QTest::newRow("above the range") << 10 << 20 << 99 << 20 << 100;
        QTest::newRow("negative range") << -50 << 50 << 0 << 0 << 50;
        // Multiplying this progress by 100 does not fit 32 bits, so the calculation needs a wider
        // type. The result is just below 100 and is cut to 99.
        QTest::newRow("whole 32-bit range, no overflow") << 0 << INT_MAX << INT_MAX - 1 << INT_MAX - 1 << 99;
        QTest::newRow("one of five volumes") << 0 << 5 << 1 << 1 << 20;
    }
    void percentage()
    {
        QFETCH(int, min);
        QFETCH(int, max);
        QFETCH(int, progress);
        QFETCH(int, shown);
        QFETCH(int, percent);
        TGauge g(nullptr);
        // A new gauge refuses a negative maximum, so setting the maximum first works only while
        // the rows keep it at 0 or above.
        g.SetMaxValue(max);
        g.SetMinValue(min);
        g.SetProgress(progress);
        QCOMPARE(g.Progress(), shown);
        QCOMPARE(g.PercentDone(), percent);
    }

    void rangeErrors()
    {
        TGauge g(nullptr);
        g.SetMinValue(5);
        g.SetMaxValue(10);
        // The text names the minimum plus one as the lower bound, 5 giving 6, and the next check
        // names the maximum minus one, 10 giving 9. Equal ends are accepted all the same, as the
        // last check shows.
        QCOMPARE(RangeError([&] { g.SetMaxValue(4); }), std::string("Value must be between 6 and 2147483647"));
        QCOMPARE(RangeError([&] { g.SetMinValue(11); }), std::string("Value must be between -2147483647 and 9"));
        // A refused value changes nothing.
        QCOMPARE(g.MinValue(), 5);
        QCOMPARE(g.MaxValue(), 10);
        TGauge fresh(nullptr);
        QCOMPARE(RangeError([&] { fresh.SetMaxValue(-1); }), std::string("Value must be between 1 and 2147483647"));
        // An empty range is allowed.
        QCOMPARE(RangeError([&] { fresh.SetMaxValue(0); }), std::string("no error"));
    }

    void progressFollowsTheRange()
    {
        TGauge g(nullptr);
        g.SetProgress(80);
        // Lowering the maximum below the progress pulls it down from 80 to 30.
        g.SetMaxValue(30);
        QCOMPARE(g.Progress(), 30);
        g.SetMinValue(-10);
        g.SetProgress(-5);
        // Raising the minimum does the same from below: -5 becomes 0.
        g.SetMinValue(0);
        QCOMPARE(g.Progress(), 0);
        g.SetMaxValue(200);
        QCOMPARE(g.Progress(), 0); // raising the maximum leaves it
    }

    void drawsAFlatBarWithTextInTheOtherColour()
    {
        TGauge g(nullptr);
        g.resize(101, 17);
        g.SetBackColor(0x00FF00); // green, as 0x00BBGGRR
        g.SetForeColor(0x0000FF); // red
        // Without this the percentage could be drawn over the pixels that are sampled in the
        // middle row.
        g.SetShowText(false);
        g.SetProgress(50);
        QImage img = g.grab().toImage();
        QCOMPARE(img.pixelColor(0, 8), QColor(Qt::black));  // the single border
        QCOMPARE(img.pixelColor(5, 8), QColor(Qt::red));    // filled
        QCOMPARE(img.pixelColor(95, 8), QColor(Qt::green)); // not yet
        QCOMPARE(img.pixelColor(100, 8), QColor(Qt::black));
        g.SetProgress(0);
        img = g.grab().toImage();
        // Pixel 1 is the first one inside the border; at zero not even that column may be filled.
        QCOMPARE(img.pixelColor(1, 8), QColor(Qt::green));
    }

    void repaintsOnlyWhenThePictureChanges()
    {
        TGauge g(nullptr);
        g.resize(102, 17); // 100 pixels inside the border
        // With 100 pixels and 100 per cent over 100000 steps, both the bar and the text change
        // once in 1000 steps.
        g.SetMaxValue(100000);
        g.SetShowText(true);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        // Lets the paints caused by showing the window finish, so they are part of the count taken
        // next.
        QApplication::processEvents();
        const int before = g.PaintCount();
        for (int p = 1; p < 1000; ++p) // below one pixel and one per cent
            g.SetProgress(p);
        // Delivers any repaint the loop may have asked for; without it the comparison below could
        // pass too early.
        QApplication::processEvents();
        QCOMPARE(g.PaintCount(), before);
        g.SetProgress(1000); // one pixel, one per cent
        // The paint comes later, from the event loop, so the count is polled until it arrives.
        QTRY_COMPARE(g.PaintCount(), before + 1);
        // Changes faster than a frame are shown together, the last one included.
        for (int p = 2000; p <= 50000; p += 1000)
            g.SetProgress(p);
        // The 49 changes above end in a single paint.
        QTRY_COMPARE(g.PaintCount(), before + 2);
        // The polling check stops as soon as the count fits, so a surplus paint could still
        // follow; this wait gives it time to show.
        QTest::qWait(50);
        QCOMPARE(g.PaintCount(), before + 2);
    }
};

INSTALL_QTEST_MAIN(GaugeTest)

#include "GaugeTest.moc"
