// The NFO viewer as the main window shows it: modally, reading the file afresh each time.
#include "app/Settings.h"
#include "forms/Nfo.h"
#include "platform/core/ExeDir.h"
#include "platform/ui/Application.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include <functional>

using namespace platform;

// Writes NFO files into a temporary program folder, shows Form4 modally and checks the memo's
// lines, the caption, the look and the ways of closing. init gives each test, and each data row, a
// new folder and a new Form4, and cleanup removes both. A test usually sets the global IniNfo or
// writes release.nfo, calls ShowNfo, which blocks until the viewer has closed, and then inspects
// the form, which keeps its content while hidden. main sets FMain before the tests run, because
// every showing starts from that window being active.
class NfoViewerTest : public QObject {
    Q_OBJECT

public:
    // Stands for the main window, which is active again whenever the viewer has closed.
    TForm* FMain = nullptr;

private:
    QTemporaryDir* FDir = nullptr;

    // Waits until the main form really is the active one, so that a later change to Form4 can only
    // come from the new showing.
    void ActivateMainWindow()
    {
        FMain->Show();
        QApplication::setActiveWindow(FMain);
        QTRY_COMPARE(TForm::ActiveForm(), FMain);
    }

    std::string ExePath(const std::string& name) const { return FDir->path().toStdString() + "/" + name; }
    void WriteNfo(const std::string& name, const QByteArray& bytes)
    {
        QFile f(QString::fromStdString(ExePath(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Converts the memo's UTF-8 lines to QString so that a failed comparison prints readable text.
    QStringList Lines() const
    {
        QStringList out;
        for (int i = 0; i < Form4->Memo1->Lines().Count(); ++i)
            out << QString::fromStdString(Form4->Memo1->Lines()[i]);
        return out;
    }
    // Shows Form4 modally; once it is active, runs `whileShown`, then closes it unless that did.
    void ShowNfo(const std::function<void()>& whileShown = {})
    {
        // Guards against a second run: whileShown may itself process events, as QTRY_VERIFY does,
        // and the poll timer then fires again inside it.
        bool ran = false;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (ran || TForm::ActiveForm() != Form4 || !Form4->isVisible())
                return;
            ran = true;
            if (whileShown)
                whileShown();
            // Leaves the form alone if whileShown has already set a result, so that this result is
            // the one that stands.
            if (Form4->Modal() && Form4->ModalResult() == mrNone)
                Form4->Close();
        });
        // The timer has to be running before ShowModal blocks, as its ticks inside the modal loop
        // are what run the check and close the form.
        poll.start();
        // Ends the showing if the viewer never becomes active, so the test fails on ran instead of
        // hanging. With Form4 as context, the timer is dropped when the form is deleted.
        QTimer::singleShot(5000, Form4, [] { Form4->Close(); });
        ActivateMainWindow();
        Form4->ShowModal();
        QVERIFY2(ran, "the viewer was never activated");
    }

private slots:
    void init()
    {
        FDir = new QTemporaryDir;
        QVERIFY(FDir->isValid());
        // The override ends in a slash because file names are appended to it directly.
        SetExeDirOverride(FDir->path().toStdString() + "/");
        IniNfo = "release.nfo";
        Form4 = new TForm4();
    }

    void cleanup()
    {
        delete Form4;
        Form4 = nullptr;
        SetExeDirOverride("");
        delete FDir;
    }

    void lineBreaks_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");
        const QStringList abc{"a", "b", "c"};
        // The break at the end of the file adds no empty fourth line.
        QTest::newRow("crlf") << QByteArray("a\r\nb\r\nc\r\n") << abc;
        QTest::newRow("lone cr") << QByteArray("a\rb\rc") << abc;
        QTest::newRow("lone lf") << QByteArray("a\nb\nc\n") << abc;
        // Only CR followed by LF counts as one break. Here LF ends "a", and the CR, followed by
        // "b", ends an empty line.
        QTest::newRow("lf cr is two breaks") << QByteArray("a\n\rb") << QStringList{"a", "", "b"};
        // Read as CR LF, CR LF, LF: three breaks, hence two empty lines between "a" and "b".
        QTest::newRow("empty lines kept") << QByteArray("a\r\n\r\n\nb") << QStringList{"a", "", "", "b"};
        QTest::newRow("empty file") << QByteArray() << QStringList{};
    }

    void lineBreaks()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        WriteNfo("release.nfo", bytes);
        ShowNfo();
        QCOMPARE(Lines(), lines);
        QCOMPARE(Form4->Caption(), std::string("release.nfo"));
    }

    void showsCodePage437Art()
    {
        // These bytes are not valid UTF-8, since C9 would need a continuation byte and CD is not
        // one, so they must be read as code page 437.
        WriteNfo("release.nfo", "\xC9\xCD\xBB\r\n\xBA\xDB\xBA\r\n\xB0\xB1\xB2");
        ShowNfo();
        QCOMPARE(Lines(), (QStringList{"\u2554\u2550\u2557", "\u2551\u2588\u2551", "\u2591\u2592\u2593"}));
    }

    void showsUtf8AsUtf8()
    {
        // Starts with the UTF-8 byte order mark, which must not show up in the first line.
        WriteNfo("release.nfo", "\xEF\xBB\xBF\xE2\x96\x88 caf\xC3\xA9\n\xE2\x95\x94");
        ShowNfo();
        QCOMPARE(Lines(), (QStringList{"\u2588 caf\u00E9", "\u2554"}));
    }

    void failedOpens_data()
    {
        QTest::addColumn<QByteArray>("nfo");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing file") << QByteArray("missing.nfo") << "Can't load file missing.nfo";
        // The folder itself cannot be opened as a file.
        QTest::newRow("empty setting") << QByteArray() << "Can't load file ";
        QTest::newRow("folder") << QByteArray("sub") << "Can't load file sub";
    }

    void failedOpens()
    {
        QFETCH(QByteArray, nfo);
        QFETCH(QString, message);
        // Made for every row, though only the "folder" row names it.
        QDir(FDir->path()).mkdir("sub");
        IniNfo = nfo.toStdString();
        ShowNfo();
        QCOMPARE(Lines(), QStringList{message});
        // Form4 is new for each row and nothing has been loaded into it, so the caption is still
        // the initial one.
        QCOMPARE(Form4->Caption(), std::string("NFO..."));
    }

    void absoluteSettingIsStillTakenFromTheProgramFolder()
    {
        QTemporaryDir elsewhere;
        const std::string abs = elsewhere.path().toStdString() + "/abs.nfo";
        QFile f(QString::fromStdString(abs));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not shown");
        // Closing writes the buffered text out, so a readable file does exist at the absolute
        // path; the message therefore shows that the path was looked up below the program folder.
        f.close();
        IniNfo = abs;
        ShowNfo();
        QCOMPARE(Lines(), QStringList{QString::fromStdString("Can't load file " + abs)});
        QCOMPARE(Form4->Caption(), std::string("NFO..."));
    }

    void longNameIsCutAt255()
    {
        IniNfo = std::string(250, 'n');
        ShowNfo();
        // The prefix has 16 characters, so 16 + 250 = 266 are cut to 255, which leaves 239 of the
        // 250 letters.
        const QString expected = QString::fromStdString(("Can't load file " + IniNfo).substr(0, 255));
        QCOMPARE(expected.size(), 255);
        QCOMPARE(Lines(), QStringList{expected});
        QCOMPARE(CantLoadFileText(IniNfo).size(), size_t(255));
        // A UTF-8 name counts characters, not bytes, and is never cut inside one.
        const std::string accented = std::string(238, 'n') + "\xC3\xA9\xC3\xA9";
        // 16 + 238 = 254 characters leave room for exactly one accented letter. The result has 255
        // characters but 256 bytes.
        QCOMPARE(CantLoadFileText(accented), "Can't load file " + std::string(238, 'n') + "\xC3\xA9");
    }

    void everyShowingReadsAfresh()
    {
        WriteNfo("release.nfo", "first\r\n");
        // Typing changes only the memo. The checks below expect no backup file and an unchanged
        // size of 7 bytes, five letters plus CR LF.
        ShowNfo([] { QTest::keyClicks(Form4->Memo1, "typed"); });
        QVERIFY(Form4->Memo1->Text().find("typed") != std::string::npos);
        QVERIFY(!QFile::exists(QString::fromStdString(ExePath("release.nfo")) + "~"));
        QCOMPARE(QFile(QString::fromStdString(ExePath("release.nfo"))).size(), qint64(7));

        WriteNfo("release.nfo", "second\r\n");
        ShowNfo();
        // The memo still held "typed" from the first showing, so this also proves that loading
        // replaces the old text.
        QCOMPARE(Lines(), QStringList{"second"});

        // Deleted before the third showing: the message, but the caption from the last load stays.
        QVERIFY(QFile::remove(QString::fromStdString(ExePath("release.nfo"))));
        ShowNfo();
        QCOMPARE(Lines(), QStringList{"Can't load file release.nfo"});
        QCOMPARE(Form4->Caption(), std::string("release.nfo"));
        QCOMPARE(Form4->windowTitle(), QString("release.nfo"));
    }

    void otherErrorsGoToTheErrorBox()
    {
        // Beyond what the box holds: a sparse file costs no disk.
        QFile f(QString::fromStdString(ExePath("release.nfo")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(qint64(TMemo::Capacity) + 1));
        f.close();
        // Old text makes the later check meaningful: after the failed load the memo has to be
        // empty, not merely untouched.
        Form4->Memo1->SetText("old");
        QString boxText;
        QTimer poll;
        // The box needs a poll of its own, because it waits for an answer in a modal loop. The
        // text is copied before accept closes the box.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w);
                    box && box->isVisible() && box->objectName() == "ErrorBox") {
                    boxText = box->text();
                    box->accept();
                }
        });
        poll.start(5);
        ShowNfo([&] {
            // Processes events while waiting, which lets the poll above find and accept the box;
            // the viewer must still be open afterwards.
            QTRY_VERIFY(!boxText.isEmpty());
            QVERIFY(Form4->isVisible());
        });
        QCOMPARE(boxText, QString("Text exceeds memo capacity."));
        QCOMPARE(Lines(), QStringList{});
        QCOMPARE(Form4->Caption(), std::string("NFO..."));
    }

    void windowAsDesigned()
    {
        WriteNfo("release.nfo", "x");
        QPoint firstPos;
        ShowNfo([&] {
            QCOMPARE(Form4->size(), QSize(530, 450));
            // Equal minimum and maximum sizes mean that the window cannot be resized.
            QCOMPARE(Form4->minimumSize(), Form4->maximumSize());
            const Qt::WindowFlags flags = Form4->windowFlags();
            QVERIFY(flags & Qt::WindowCloseButtonHint);
            QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
            QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
            QCOMPARE(Form4->Memo1->geometry(), Form4->rect());
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Form4->Memo1));
            QCOMPARE(Form4->Memo1->palette().color(QPalette::Base), QColor(0, 0, 0));
            QCOMPARE(Form4->Memo1->palette().color(QPalette::Text), QColor(0xC0, 0xC0, 0xC0));
            QCOMPARE(Form4->Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
            QCOMPARE(Form4->Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
            QCOMPARE(Form4->Memo1->lineWrapMode(), QTextEdit::WidgetWidth);
            QVERIFY(!Form4->Memo1->isReadOnly());
            const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
            // Within the width of the frame.
            QVERIFY(qAbs(Form4->frameGeometry().center().x() - screen.center().x()) <= 4);
            QVERIFY(qAbs(Form4->frameGeometry().center().y() - screen.center().y()) <= 4);
            Form4->move(40, 30);
            // Reads back the position actually reached rather than assuming (40, 30); the second
            // showing must reopen there instead of centring again.
            firstPos = Form4->pos();
        });
        ShowNfo([&] { QCOMPARE(Form4->pos(), firstPos); });
    }

    void blockRowsTouch()
    {
        // Two rows of full blocks: no dark pixel row between them in the text area.
        WriteNfo("release.nfo", "\xDB\xDB\xDB\xDB\r\n\xDB\xDB\xDB\xDB\r\n\xDB\xDB\xDB\xDB");
        ShowNfo([] {
            QTextEdit* memo = Form4->Memo1;
            const QFontMetrics fm(memo->document()->defaultFont());
            auto* layout = memo->document()->documentLayout();
            const QTextBlock b0 = memo->document()->firstBlock();
            // The distance between the tops of two neighbouring lines must equal the font height,
            // with no extra leading.
            QCOMPARE(layout->blockBoundingRect(b0.next()).top() - layout->blockBoundingRect(b0).top(),
                     qreal(fm.height()));
            const QImage img = memo->viewport()->grab().toImage();
            const int x = int(layout->blockBoundingRect(b0).left()) + fm.horizontalAdvance(QChar(0x2588)) / 2 + 2;
            const int top = int(layout->blockBoundingRect(b0).top()) + 3;
            // Follows one pixel column for two line heights, starting 3 pixels into the first row,
            // so it crosses both joints: with a height of 16 it covers 3 to 34, past 16 and 32.
            // The text grey is 192 and the background 0, so 128 separates them.
            for (int y = top; y < top + 2 * fm.height(); ++y)
                QVERIFY2(qGray(img.pixel(x, y)) > 128, qPrintable(QString("gap at row %1").arg(y)));
        });
    }

    // Runs the modal showing itself instead of using ShowNfo, which would close the form and hide
    // whether the click did.
    void clickInTheTextCloses()
    {
        WriteNfo("release.nfo", QByteArray(4000, 'x'));
        bool stillOpenAfterScrollBar = false;
        int result = -1;
        bool ran = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (ran || TForm::ActiveForm() != Form4)
                return;
            ran = true;
            QScrollBar* bar = Form4->Memo1->verticalScrollBar();
            QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - 5));
            // Read straight after each click, as the modal result shows at once whether that click
            // asked to close.
            stillOpenAfterScrollBar = Form4->ModalResult() == mrNone;
            // A right click is no click either.
            QTest::mouseClick(Form4->Memo1->viewport(), Qt::RightButton, {}, QPoint(30, 30));
            stillOpenAfterScrollBar = stillOpenAfterScrollBar && Form4->ModalResult() == mrNone;
            QTest::mouseClick(Form4->Memo1->viewport(), Qt::LeftButton, {}, QPoint(30, 30));
        });
        poll.start(5);
        // The fallback ends with mrOk, so a left click without effect fails the comparison with
        // mrCancel instead of hanging.
        QTimer::singleShot(5000, Form4, [] { Form4->SetModalResult(mrOk); });
        ActivateMainWindow();
        result = Form4->ShowModal();
        QVERIFY(ran);
        QVERIFY(stillOpenAfterScrollBar);
        QCOMPARE(result, int(mrCancel));
        QVERIFY(!Form4->isVisible());
    }
};

// Written out rather than taken from a macro, because the test needs a main form passed in. The
// application object must exist before any form, and being declared first it is also destroyed
// last.
int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    app.SetTitle("QVZ Installer");
    TForm main;
    main.SetClientSize(417, 322);
    NfoViewerTest test;
    test.FMain = &main;
    return QTest::qExec(&test, argc, argv);
}

#include "NfoViewerTest.moc"
