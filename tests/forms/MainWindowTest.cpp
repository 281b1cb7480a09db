// The main window: highlight transitions, dragging by the background, and the three zones.
#include "app/Settings.h"
#include "forms/Main.h"
#include "forms/Nfo.h"
#include "forms/Select.h"
#include "platform/core/ExeDir.h"
#include "platform/ui/Application.h"
#include "tests/support/QtTestMain.h"

#include <QCursor>
#include <QFontInfo>
#include <QGlyphRun>
#include <QTextLayout>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <QTimer>
#include <fstream>

using namespace platform;

// Drives the shown main window with synthetic mouse events and checks which highlight is lit,
// whether a drag is under way, what the labels hold and how the destination dialog opens. The
// forms are globals built once in initTestCase and shared by all the tests, so init first moves
// the pointer back to the background. Events go to the native window handle in window coordinates,
// leaving Qt to pick the widget under the point. Lit turns the visibility of the three pictures
// into one word for the comparisons.
class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void highlights_data();
    void highlights();
    void onlyTheBackgroundStartsADrag_data();
    void onlyTheBackgroundStartsADrag();
    void dragKeepsThePressedPointUnderThePointer();
    void labelsShowTheSettings();
    void aCjkReleaseNameHasEveryGlyph();
    void installZoneOpensTheDestinationDialogModally();

private:
    QPoint ScreenPoint(QPoint p) const { return Form1->mapToGlobal(p); }
    QString Lit() const;
    // Serves as the program folder for the whole run; it is removed together with the test object.
    QTemporaryDir dir;
};

// Runs a real message loop, which calls the idle handler whenever it is about to wait.
static void RunLoopUntilIdle()
{
    QEventLoop loop;
    // The 60 ms give the loop time to run out of events and wait, which one pass over the pending
    // events need not do.
    QTimer::singleShot(60, &loop, &QEventLoop::quit);
    loop.exec();
}

// Joins the names of all visible pictures, so two lit at once give for example "installnfo", which
// matches no expected value.
QString MainWindowTest::Lit() const
{
    QString lit;
    if (Form1->Image2->isVisible())
        lit += "install";
    if (Form1->Image3->isVisible())
        lit += "nfo";
    if (Form1->Image4->isVisible())
        lit += "quit";
    return lit.isEmpty() ? QStringLiteral("none") : lit;
}

void MainWindowTest::initTestCase()
{
    // The temporary stream closes at the end of this statement, so the file is complete before
    // Form1 is created and reads its settings.
    std::ofstream(dir.filePath("install.ini").toStdString())
        << "[QVZ]\nAPPZ.......=Test Release\nINFO.......=Some notes\nSCRTXT.....=Scrolling\nSIZE.......=1\n";
    SetExeDirOverride(dir.path().toStdString() + "/");
    Application->SetTitle("QVZ Installer");
    Form1 = new TForm1();
    Form2 = new TForm2();
    Form4 = new TForm4();
    Form1->Show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
}

void MainWindowTest::init()
{
    // The pointer carries over between tests: start each one from the background.
    QTest::mouseMove(Form1->windowHandle(), QPoint(150, 60));
    // A failure here keeps the test function from running, so a highlight left over from an
    // earlier test is not blamed on it.
    QCOMPARE(Lit(), QStringLiteral("none"));
}

void MainWindowTest::highlights_data()
{
    QTest::addColumn<QList<QPoint>>("path");
    QTest::addColumn<QString>("lit");
    // outsideInstallZone (309, 35) is outside the zone that reacts but inside the install picture,
    // which covers x 306 to 412 and y 33 to 68 once lit.
    const QPoint install(356, 50), nfo(356, 102), quit(355, 155), background(150, 60), name(60, 200), notes(60, 240),
        scroller(200, 308), outsideInstallZone(309, 35), outsideWindow(-20, -20);
    QTest::newRow("install zone") << QList<QPoint>{install} << "install";
    QTest::newRow("nfo zone") << QList<QPoint>{nfo} << "nfo";
    QTest::newRow("quit zone") << QList<QPoint>{quit} << "quit";
    QTest::newRow("zone to zone") << QList<QPoint>{install, nfo} << "nfo";
    // The picture is larger than its zone, so leaving the zone for the picture's rim must keep the
    // highlight; the next row goes on to the background, which clears it.
    QTest::newRow("zone to its own picture's edge") << QList<QPoint>{install, outsideInstallZone} << "install";
    QTest::newRow("zone to background") << QList<QPoint>{install, outsideInstallZone, background} << "none";
    QTest::newRow("zone to name") << QList<QPoint>{quit, name} << "none";
    QTest::newRow("zone to notes") << QList<QPoint>{nfo, notes} << "none";
    // Unlike the name and the notes, the scroller and the space outside the window leave the last
    // highlight lit.
    QTest::newRow("zone to scroller") << QList<QPoint>{install, scroller} << "install";
    QTest::newRow("zone to outside the window") << QList<QPoint>{quit, outsideWindow} << "quit";
}

void MainWindowTest::highlights()
{
    QFETCH(QList<QPoint>, path);
    QFETCH(QString, lit);
    // Only the state after the last point is compared; the earlier points just set up the
    // transition.
    for (const QPoint& p : path)
        QTest::mouseMove(Form1->windowHandle(), p);
    QCOMPARE(Lit(), lit);
}

void MainWindowTest::onlyTheBackgroundStartsADrag_data()
{
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("drags");
    QTest::newRow("background, left") << QPoint(30, 30) << int(Qt::LeftButton) << true;
    QTest::newRow("background, right") << QPoint(30, 30) << int(Qt::RightButton) << true;
    QTest::newRow("background, middle") << QPoint(30, 30) << int(Qt::MiddleButton) << true;
    // Uses the right button because a left click in this zone opens the destination dialog
    // modally.
    QTest::newRow("install zone") << QPoint(320, 40) << int(Qt::RightButton) << false;
    QTest::newRow("name") << QPoint(60, 200) << int(Qt::LeftButton) << false;
    QTest::newRow("notes") << QPoint(60, 240) << int(Qt::LeftButton) << false;
    QTest::newRow("scroller") << QPoint(200, 308) << int(Qt::LeftButton) << false;
}

void MainWindowTest::onlyTheBackgroundStartsADrag()
{
    QFETCH(QPoint, at);
    QFETCH(int, button);
    QFETCH(bool, drags);
    QTest::mousePress(Form1->windowHandle(), Qt::MouseButton(button), {}, at);
    // The drag state has to be read between press and release, since the release ends any drag.
    QCOMPARE(Form1->IsDragging(), drags);
    QTest::mouseRelease(Form1->windowHandle(), Qt::MouseButton(button), {}, at);
    QVERIFY(!Form1->IsDragging());
}

void MainWindowTest::dragKeepsThePressedPointUnderThePointer()
{
    const QPoint grab(40, 25);
    QTest::mousePress(Form1->windowHandle(), Qt::LeftButton, {}, grab);
    QVERIFY(Form1->IsDragging());
    // Only the pointer is moved, with no mouse move event sent, so the window must follow from the
    // idle handler. For the first target the window belongs at (500-40, 400-25) = (460, 375).
    for (const QPoint target : {QPoint(500, 400), QPoint(123, 77)}) {
        QCursor::setPos(target);
        RunLoopUntilIdle();
        QCOMPARE(Form1->pos(), target - grab);
    }
    QTest::mouseRelease(Form1->windowHandle(), Qt::LeftButton, {}, grab);
    // After the release the window must stay put even though the pointer moves and the idle
    // handler runs again.
    const QPoint settled = Form1->pos();
    QCursor::setPos(QPoint(300, 300));
    RunLoopUntilIdle();
    QCOMPARE(Form1->pos(), settled);
}

void MainWindowTest::labelsShowTheSettings()
{
    QCOMPARE(Form1->Label5->DisplayText(), QStringLiteral("Test Release"));
    QCOMPARE(Form1->Label4->DisplayText(), QStringLiteral("Some notes"));
    QCOMPARE(RegFilePath, dir.path().toStdString() + "/");
}

// Lays the text out as a single line. Font fallback splits it into several runs, each carrying the
// raw font that really supplies its glyphs.
static QList<QGlyphRun> GlyphRuns(const QString& text, const QFont& font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    return layout.glyphRuns();
}

// Drawn in the release name's own font, with the fallback the font mapping gives it:
// a glyph index of 0 is the box a font draws for a character it does not have. The
// Latin part keeps the family that the name's font is mapped to.
void MainWindowTest::aCjkReleaseNameHasEveryGlyph()
{
    const QString name = QString::fromUtf8("冰川赛车 グレイシャー 빙하 v1.0");
    const QFont font = Form1->Label5->Font().ToQFont();
    const QList<QGlyphRun> runs = GlyphRuns(name, font);
    // Without any runs the count of missing glyphs would stay 0 and the check below would pass for
    // nothing.
    QVERIFY2(!runs.isEmpty(), "nothing was laid out");
    int missing = 0;
    for (const QGlyphRun& run : runs)
        for (quint32 glyph : run.glyphIndexes())
            missing += glyph == 0;
    // QFontInfo gives the family actually chosen for the requested name, which may differ from
    // that name.
    const QString mapped = QFontInfo(QFont(QString::fromStdString(Form1->Label5->Font().Name()))).family();
    QStringList used;
    for (const QGlyphRun& run : runs)
        used << run.rawFont().familyName().toLower();
    QVERIFY2(used.contains(mapped.toLower()),
             qPrintable(QString("\"v1.0\" is not drawn in %1 but in: %2").arg(mapped, used.join(", "))));
    QVERIFY2(missing == 0,
             qPrintable(QString("%1 characters of \"%2\" would show as boxes: is fonts-wqy-microhei installed?")
                            .arg(missing)
                            .arg(name)));
}

void MainWindowTest::installZoneOpensTheDestinationDialogModally()
{
    bool wasModal = false, mainVisible = false;
    // Must be armed before the click, which does not return until the dialog has closed. The
    // results are kept in flags that stay false if the dialog was not open when the timer fired.
    QTimer::singleShot(100, [&] {
        wasModal = Form2->isVisible() && QApplication::activeModalWidget() == Form2;
        mainVisible = Form1->isVisible();
        Form2->Close();
    });
    QTest::mouseClick(Form1->windowHandle(), Qt::LeftButton, {}, QPoint(356, 50));
    QVERIFY(wasModal);
    QVERIFY(mainVisible);
    QVERIFY(!Form2->isVisible());
    // The zones react again once the dialog has closed.
    QTest::mouseMove(Form1->windowHandle(), QPoint(150, 60));
    QTest::mouseMove(Form1->windowHandle(), QPoint(356, 102));
    QCOMPARE(Lit(), QStringLiteral("nfo"));
}

INSTALL_QTEST_MAIN(MainWindowTest)

#include "MainWindowTest.moc"
