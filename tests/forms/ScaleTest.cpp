// The windows on a scaled screen (QT_SCALE_FACTOR): the skin painted for the screen's scale and
// drawn pixel for pixel, bitmap text at a whole multiple of its font's pixels, every label where
// it lies at 1x, and a window larger than the screen cut to it. Run once per scale.
#include "app/Settings.h"
#include "forms/Dir.h"
#include "forms/Extract.h"
#include "forms/Main.h"
#include "forms/Nfo.h"
#include "forms/Select.h"
#include "platform/core/ExeDir.h"
#include "platform/ui/Application.h"
#include "platform/ui/CellFont.h"
#include "platform/ui/PictureScale.h"
#include "tests/support/QtTestMain.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <cmath>
#include <fstream>
#include <map>

using namespace platform;

namespace {

bool Inked(QRgb c) { return qRed(c) > 150 && qGreen(c) > 150 && qBlue(c) > 150; }

// The device pixels of a logical rectangle of a window, as the window draws them.
QImage Grab(QWidget* w, const QRect& logical)
{
    QImage all = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    all.setDevicePixelRatio(1);
    return all.copy(ToDevicePixels(logical, w->devicePixelRatioF()));
}

int DiffersAt(const QImage& a, const QImage& b)
{
    const int w = std::min(a.width(), b.width()), h = std::min(a.height(), b.height());
    int differing = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            differing += a.pixel(x, y) != b.pixel(x, y);
    return differing;
}

} // namespace

class ScaleTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void skinIsPaintedForTheScreen();
    void highlightMeetsTheBackground();
    void notesDrawWholeGlyphs_data();
    void notesDrawWholeGlyphs();
    void labelsLieWhereTheyDoAt1x();
    void cellTextWraps_data();
    void cellTextWraps();
    void nfoBlockRowsTouchAndTheWindowFits();

private:
    double Scale() const { return Form1->devicePixelRatioF(); }
    int GlyphScale() const { return TCellFont::GlyphScale(Scale()); }
    QTemporaryDir dir;
};

void ScaleTest::initTestCase()
{
    std::ofstream(dir.filePath("install.ini").toStdString())
        << "[QVZ]\nAPPZ.......=Scaled Release\nINFO.......=notes\nSCRTXT.....=Scrolling\nSIZE.......=1\n"
           "NFO........=blocks.nfo\nDIR........=Game\nTOTALFILES.=1\n";
    // Six rows of ten full blocks.
    std::ofstream(dir.filePath("blocks.nfo").toStdString(), std::ios::binary)
        << "\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\r\n\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\r\n"
           "\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\r\n\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\r\n"
           "\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\r\n\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\r\n";
    SetExeDirOverride(dir.path().toStdString() + "/");
    Application->SetTitle("QVZ Installer");
    Form1 = new TForm1();
    Form2 = new TForm2();
    Form3 = new TForm3();
    Form4 = new TForm4();
    Form5 = new TForm5();
    Form1->Show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    const double wanted = qEnvironmentVariable("QT_SCALE_FACTOR", "1").toDouble();
    QCOMPARE(Scale(), wanted);
}

void ScaleTest::cleanupTestCase()
{
    delete Form5;
    delete Form4;
    delete Form3;
    delete Form2;
    delete Form1;
}

void ScaleTest::skinIsPaintedForTheScreen()
{
    const double scale = PictureScaleFor(Scale());
    QCOMPARE(Form1->Image1->Picture().devicePixelRatio(), scale);
    // Geometry stays in logical pixels.
    QCOMPARE(Form1->size(), QSize(417, 322));
    QCOMPARE(Form1->Image1->geometry(), QRect(0, 0, 417, 322));
    QCOMPARE(Form1->Image2->geometry(), QRect(306, 33, 107, 36));
    QCOMPARE(Form1->Image3->geometry(), QRect(306, 87, 107, 37));
    QCOMPARE(Form1->Image4->geometry(), QRect(306, 142, 107, 37));
    // Every device pixel of the logo is the painted picture's own pixel, not a resampling.
    QImage painted(ScaledPictureName(QStringLiteral(":/skin/background.jpg"), scale));
    painted = painted.convertToFormat(QImage::Format_RGB32);
    const QRect logo(26, 28, 238, 94);
    const QImage shown = Grab(Form1, logo);
    QCOMPARE(shown.size(), ToDevicePixels(logo, Scale()).size());
    QCOMPARE(DiffersAt(shown, painted.copy(ToDevicePixels(logo, scale))), 0);
}

void ScaleTest::highlightMeetsTheBackground()
{
    Form1->Label1MouseMove(nullptr, 0, 0, 0);
    QVERIFY(Form1->Image2->isVisible());
    const double scale = PictureScaleFor(Scale());
    QImage lit(ScaledPictureName(QStringLiteral(":/skin/install.jpg"), scale));
    lit = lit.convertToFormat(QImage::Format_RGB32);
    // The highlight lands on the device pixels it was cut from: pixel for pixel the same.
    const QImage shown = Grab(Form1, Form1->Image2->geometry());
    QCOMPARE(shown.size(), lit.size());
    QCOMPARE(DiffersAt(shown, lit), 0);
    Form1->Image1MouseMove(nullptr, 0, 0, 0);
}

void ScaleTest::notesDrawWholeGlyphs_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Words enough for three lines of the 8x8 font in the notes' 366 pixels.
    const QByteArray words = " tracks across frozen peaks split screen races ghost replays and an original "
                             "soundtrack read the notes before you start";
    QTest::newRow("UTF-8") << QByteArray("Caf\xC3\xA9 \xE2\x96\x88\xE2\x96\x88") + words;
    QTest::newRow("CP437") << QByteArray("Caf\x82 \xDB\xDB") + words;
}

void ScaleTest::notesDrawWholeGlyphs()
{
    QFETCH(QByteArray, bytes);
    // As the release gives it: the settings file's INFO, read when the window is created.
    std::ofstream(dir.filePath("install.ini").toStdString(), std::ios::binary)
        << "[QVZ]\nAPPZ.......=Scaled Release\nINFO.......=" << bytes.toStdString()
        << "\nSCRTXT.....=Scrolling\nSIZE.......=1\nNFO........=blocks.nfo\nDIR........=Game\nTOTALFILES.=1\n";
    Form1->FormCreate(Form1);
    QCOMPARE(QByteArray::fromStdString(Form1->Label4->Caption()), bytes);
    QVERIFY(Form1->Label4->DisplayText().startsWith(QString::fromUtf8("Caf\xC3\xA9 \xE2\x96\x88\xE2\x96\x88 tracks")));
    const int k = GlyphScale();
    const TCellFont* font = TCellFont::For(Form1->Label4->Font());
    QVERIFY(font);
    QCOMPARE(font->Cell(), QSize(8, 8));
    const QSize cell = font->Cell() * k;
    const QImage notes = Grab(Form1, Form1->Label4->geometry());

    // Whole lines of cells: three at 1x and 2x; at 1.5x the glyphs are drawn at 1x, so the
    // same text needs two. Nothing is inked below the last line, none is cut by the label.
    const std::map<double, int> lines{{1.0, 3}, {1.5, 2}, {2.0, 3}};
    QVERIFY(lines.count(Scale()));
    const int expected = lines.at(Scale());
    QVERIFY(expected * cell.height() <= notes.height());
    for (int row = 0; row * cell.height() < notes.height(); ++row) {
        bool inked = false;
        for (int y = row * cell.height(); y < std::min(notes.height(), (row + 1) * cell.height()) && !inked; ++y)
            for (int x = 0; x < notes.width() && !inked; ++x)
                inked = Inked(notes.pixel(x, y));
        QVERIFY2(inked == (row < expected), qPrintable(QStringLiteral("cell row %1 inked: %2").arg(row).arg(inked)));
    }
    // Nearest neighbour: every run of ink starts and ends on the font's pixel grid.
    int runs = 0;
    for (int y = 0; y < notes.height(); ++y) {
        int start = -1;
        for (int x = 0; x <= notes.width(); ++x) {
            const bool on = x < notes.width() && Inked(notes.pixel(x, y));
            if (on && start < 0)
                start = x;
            if (!on && start >= 0) {
                QVERIFY2((x - start) % k == 0,
                         qPrintable(QStringLiteral("run of %1 at %2,%3").arg(x - start).arg(start).arg(y)));
                start = -1;
                ++runs;
            }
        }
    }
    QVERIFY(runs > 100);
    // The two full blocks make one solid box two cells wide on the first line.
    bool solid = false;
    for (int x0 = 0; x0 + 2 * cell.width() <= notes.width() && !solid; ++x0) {
        solid = true;
        for (int y = 0; y < cell.height() && solid; ++y)
            for (int x = x0; x < x0 + 2 * cell.width() && solid; ++x)
                solid = Inked(notes.pixel(x, y));
    }
    QVERIFY(solid);
}

void ScaleTest::labelsLieWhereTheyDoAt1x()
{
    QStringList lines;
    const std::pair<const char*, QWidget*> forms[] = {
        {"Form1", Form1}, {"Form2", Form2}, {"Form3", Form3}, {"Form5", Form5}};
    for (const auto& [name, form] : forms)
        for (TLabel* label : form->findChildren<TLabel*>()) {
            const QRect g = label->geometry();
            lines << QStringLiteral("%1.%2 %3 %4 %5 %6")
                         .arg(QLatin1String(name), label->objectName())
                         .arg(g.x())
                         .arg(g.y())
                         .arg(g.width())
                         .arg(g.height());
        }
    lines.sort();
    QFile file(qEnvironmentVariable("SCALE_TEST_LABELS"));
    QVERIFY(!file.fileName().isEmpty());
    if (Scale() == 1.0) {
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QTextStream(&file) << lines.join(QLatin1Char('\n')) << '\n';
        return;
    }
    QVERIFY2(file.open(QIODevice::ReadOnly), "the 1x run writes the labels' places first");
    const QStringList base = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), base.size());
    // In logical pixels the same place; auto-sized text may round one pixel either way.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringList a = lines[i].split(QLatin1Char(' ')), b = base[i].split(QLatin1Char(' '));
        QCOMPARE(a[0], b[0]);
        for (int v = 1; v <= 4; ++v)
            QVERIFY2(std::abs(a[v].toInt() - b[v].toInt()) <= 1,
                     qPrintable(QStringLiteral("%1 here, %2 at 1x").arg(lines[i], base[i])));
    }
}

void ScaleTest::cellTextWraps_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("fits") << "ab cd" << 5 << QStringList{"ab cd"};
    QTest::newRow("at the last space that fits") << "ab cd ef" << 6 << QStringList{"ab cd", "ef"};
    QTest::newRow("a space at the edge") << "abcde fg" << 5 << QStringList{"abcde", "fg"};
    QTest::newRow("spaces between lines are dropped") << "ab   cd" << 3 << QStringList{"ab", "cd"};
    QTest::newRow("a word wider than the line") << "abcdefgh ij" << 3 << QStringList{"abc", "def", "gh", "ij"};
    QTest::newRow("line breaks") << "ab\r\ncd\ref\n\ngh" << 10 << QStringList{"ab", "cd", "ef", "", "gh"};
    QTest::newRow("a character beyond 16 bits is one cell") << QString::fromUtf8("\xF0\x9F\x82\xA1"
                                                                                 "bc d")
                                                            << 3
                                                            << QStringList{QString::fromUtf8("\xF0\x9F\x82\xA1"
                                                                                             "bc"),
                                                                           "d"};
    QTest::newRow("empty") << "" << 4 << QStringList{""};
}

void ScaleTest::cellTextWraps()
{
    if (Scale() != 1.0)
        QSKIP("the same at every scale: run at 1x");
    QFETCH(QString, text);
    QFETCH(int, columns);
    QFETCH(QStringList, lines);
    QCOMPARE(TCellFont::Wrap(text, columns), lines);
}

void ScaleTest::nfoBlockRowsTouchAndTheWindowFits()
{
    bool inspected = false;
    QTimer::singleShot(100, Form4, [&] {
        // A second turn of the loop: the window has been fitted to the screen by then.
        QTimer::singleShot(50, Form4, [&] {
            inspected = true;
            const QRect room = Form4->screen()->availableGeometry();
            QVERIFY2(room.contains(Form4->frameGeometry()), "the NFO window lies within the screen");
            const QSize frame = Form4->frameGeometry().size() - Form4->size();
            QCOMPARE(Form4->size(), QSize(530, 450).boundedTo(room.size() - frame));
            QVERIFY(Form4->Memo1->verticalScrollBar()->isVisible());
            QCOMPARE(Form4->Memo1->geometry(), Form4->rect());
            const QRect main = Form1->frameGeometry();
            QVERIFY(std::abs(main.center().x() - room.center().x()) <= 1);
            QVERIFY(std::abs(main.center().y() - room.center().y()) <= 1);

            const int k = GlyphScale();
            const QSize cell = TCellFont::For(Form4->Memo1->Font())->Cell() * k;
            QImage text = Form4->Memo1->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
            QRect ink;
            for (int y = 0; y < text.height(); ++y)
                for (int x = 0; x < text.width(); ++x)
                    if (Inked(text.pixel(x, y)))
                        ink |= QRect(x, y, 1, 1);
            // Six rows of ten blocks: one solid box of whole cells, no background row or column inside.
            QCOMPARE(ink.size(), QSize(10 * cell.width(), 6 * cell.height()));
            int holes = 0;
            for (int y = ink.top(); y <= ink.bottom(); ++y)
                for (int x = ink.left(); x <= ink.right(); ++x)
                    holes += !Inked(text.pixel(x, y));
            QCOMPARE(holes, 0);
        });
        QTimer::singleShot(60, Form4, [] { Form4->Close(); });
    });
    Form4->ShowModal();
    QVERIFY(inspected);
}

INSTALL_QTEST_MAIN(ScaleTest)

#include "ScaleTest.moc"
