// The extraction dialog as a user works it, offscreen, on archive sets the RAR
// writer makes into temporary folders: the completed install and its follow-up
// opens, every way an install can fail (never "Install Completed!"), Cancel
// before and during a run, re-activation while a cancelled run finishes, the
// settings' errors, and the gauges for huge entries.
#include "app/Settings.h"
#include "forms/Extract.h"
#include "forms/Password.h"
#include "forms/Select.h"
#include "platform/core/Errors.h"
#include "platform/core/ExeDir.h"
#include "platform/ui/Application.h"
#include "tests/support/QtTestMain.h"

#include <algorithm>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <functional>

using namespace platform;

namespace {

std::string S(const QString& s) { return s.toStdString(); }

void Post(std::function<void()> f) { QTimer::singleShot(0, qApp, std::move(f)); }

struct SeenBox {
    QString title;
    QString text;
};

// One scripted session of the dialogs: steps polled in order from a timer that
// never blocks (actions that run a loop of their own are posted), and every
// message box answered with OK and kept.
class Session : public QObject {
public:
    using Step = std::function<bool()>;
    std::vector<SeenBox> boxes;

    void Run(std::vector<Step> steps)
    {
        Steps = std::move(steps);
        Next = 0;
        boxes.clear();
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [this] { Poll(); });
        poll.start(1);
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, this, [this] {
            TimedOut = true;
            Form5->Close();
            Form2->Close();
        });
        guard.start(30000);
        TimedOut = false;
        Form2->ShowModal();
        // Late boxes (none expected) would otherwise stay up.
        for (int i = 0; i < 20; ++i) {
            QApplication::processEvents();
            Poll();
        }
    }
    bool TimedOut = false;
    size_t StepsDone() const { return Next; }
    // How the password dialog is answered: typed and Enter, or Cancel when `cancelPassword`.
    QString password;
    bool cancelPassword = false;
    int passwordAsks = 0;

private:
    void Poll()
    {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxes.push_back({box->windowTitle(), box->text()});
            box->button(QMessageBox::Ok)->click();
            return;
        }
        if (answering && Form6 && !Form6->isVisible())
            answering = false;
        if (Form6 && QApplication::activeModalWidget() == Form6 && !answering) {
            ++passwordAsks;
            answering = true;
            Post([this] {
                if (cancelPassword) {
                    QTest::mouseClick(Form6->Label2, Qt::LeftButton);
                    return;
                }
                // Key by key, as typed; a character outside ASCII comes as its text alone.
                for (const QChar ch : password) {
                    if (ch.unicode() < 128) {
                        QTest::keyClick(Form6->Edit1, ch.toLatin1());
                        continue;
                    }
                    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
                    QApplication::sendEvent(Form6->Edit1, &press);
                }
                QTest::keyClick(Form6->Edit1, Qt::Key_Return);
            });
            return;
        }
        if (Next < Steps.size() && Steps[Next]())
            ++Next;
    }
    std::vector<Step> Steps;
    size_t Next = 0;
    bool answering = false;
};

bool ShownUp(TForm* f) { return f->isVisible() && QApplication::activeModalWidget() == f; }

} // namespace

class ExtractDialogTest : public QObject {
    Q_OBJECT

    QTemporaryDir Tmp;
    QString Release; // the program folder: install.ini beside the archive set
    QString Target;  // the folder the destination dialog has open
    QString Content; // what was packed
    QString OpenLog; // the recording opener's calls in this case
    int CaseCount = 0;
    Session session;

    // Packs folder into Release/name.rar (volumes of volumeSize); returns the volume count.
    int Pack(const QString& folder, const QString& name, const QString& volumeSize, const QStringList& extra = {})
    {
        QProcess p;
        QStringList args = {"--format", "5"};
        if (!volumeSize.isEmpty())
            args << "--volume-size" << volumeSize;
        args << extra << "--out" << Release + "/" + name + ".rar" << folder;
        p.start(QStringLiteral(RARWRITER), args);
        p.waitForFinished(60000);
        if (p.exitCode() != 0)
            qWarning() << p.readAllStandardError();
        return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts).size();
    }

    static void WriteFile(const QString& path, qint64 size, char seed)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QByteArray block(65536, 0);
        for (int i = 0; i < block.size(); ++i)
            block[i] = char(seed + i * 7 + i / 251);
        for (qint64 left = size; left > 0; left -= block.size())
            f.write(block.constData(), std::min<qint64>(left, block.size()));
    }

    // Content: 12 entries of 300 KiB in two folders, split over volumes of 1 MiB.
    int MakeStandardSet()
    {
        Content = Tmp.path() + "/content";
        QDir(Content).removeRecursively();
        for (int i = 0; i < 12; ++i)
            WriteFile(QString("%1/Game/%2/f%3.bin").arg(Content).arg(i < 6 ? "a" : "b").arg(i, 2, 10, QChar('0')),
                      300 * 1024 + i, char(i));
        return Pack(Content, "set", "1m");
    }

    // What the opener was asked to open, in the order the openers were started.
    QStringList Opened() const
    {
        QFile f(OpenLog);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QList<std::pair<qint64, QString>> calls;
        for (const QString& line : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)) {
            const qsizetype space = line.indexOf(' ');
            calls.append({line.left(space).toLongLong(), line.mid(space + 1)});
        }
        std::sort(calls.begin(), calls.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        QStringList paths;
        for (const auto& call : calls)
            paths << call.second;
        return paths;
    }

    // The installed tree equals the packed one.
    bool SameTree(const QString& a, const QString& b)
    {
        QProcess p;
        p.start("diff", {"-r", a, b});
        p.waitForFinished();
        if (p.exitCode() != 0)
            qWarning() << p.readAllStandardOutput();
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    // Install, then Extract once it is offered; ends when Form2's loop ends,
    // or, after a failure, once the destination dialog is back (its Cancel then).
    std::vector<Session::Step> InstallSteps()
    {
        return {
            [] {
                if (!ShownUp(Form2))
                    return false;
                Post([] { Form2->Label1Click(Form2->Label1); });
                return true;
            },
            [] {
                // Up, and its activation handled: that is what readies it for a new run.
                if (!ShownUp(Form5) || TForm::ActiveForm() != Form5 || !Form5->Label3->Enabled())
                    return false;
                Post([] { QTest::mouseClick(Form5->Label3, Qt::LeftButton); });
                return true;
            },
            [] {
                if (!ShownUp(Form2))
                    return false;
                Post([] { Form2->Label3Click(Form2->Label3); });
                return true;
            },
        };
    }

    // Installs the standard set and clicks Cancel while `entry` is being written (the click
    // handled in a data block's message processing, as the real one is); `meanwhile` runs
    // right after the click, while that entry is still finishing. The destination dialog's
    // Cancel ends the session. Returns whether the entry was reached.
    bool CancelDuring(const std::string& entry, const std::function<void()>& meanwhile)
    {
        IniTotalFiles = std::to_string(MakeStandardSet());
        bool reached = false;
        std::vector<Session::Step> steps = InstallSteps();
        steps.pop_back();
        const TProcessDataProcN original = Form5->RAR1->OnProcessData;
        Form5->RAR1->OnProcessData = [&, original](TComponent* s, char* a, int b, int p) {
            const int answer = original(s, a, b, p);
            if (!reached && Form5->Label1->Caption() == "Processing: " + entry) {
                QTest::mouseClick(Form5->Label4, Qt::LeftButton);
                meanwhile();
                reached = true;
            }
            return answer;
        };
        steps.push_back([] {
            if (!Form2->isVisible() || Form5->isVisible())
                return false;
            Post([] { Form2->Label3Click(Form2->Label3); });
            return true;
        });
        session.Run(steps);
        Form5->RAR1->OnProcessData = original;
        return reached;
    }

    void ExpectFailure(const QString& mustContain)
    {
        QVERIFY(!session.TimedOut);
        QCOMPARE(session.StepsDone(), size_t(3)); // back in the destination dialog, left by its Cancel
        QCOMPARE(session.boxes.size(), size_t(1));
        QCOMPARE(session.boxes[0].title, QString("Warning"));
        QVERIFY2(session.boxes[0].text.contains(mustContain), qPrintable(session.boxes[0].text));
        QVERIFY(!session.boxes[0].text.contains("Completed"));
        QTest::qWait(300);
        QCOMPARE(Opened(), QStringList());
    }

private:
    platform::TForm* MainForm = nullptr;

private slots:
    void initTestCase()
    {
        QVERIFY(Tmp.isValid());
        Release = Tmp.path() + "/release";
        QDir().mkpath(Release);
        SetExeDirOverride(S(Release) + "/");
        // The desktop's opener, recording instead of opening. It runs detached and may come late
        // on a busy machine: it writes to the log of the case that started it, named in its
        // environment, never into the next case's; and with its process id, as two openers
        // started one after the other may write in either order.
        const QString bin = Tmp.path() + "/bin";
        QDir().mkpath(bin);
        {
            QFile f(bin + "/xdg-open");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("#!/bin/sh\nprintf '%s %s\\n' \"$$\" \"$*\" >> \"$RECORDED_OPENS\"\n");
        }
        QFile::setPermissions(bin + "/xdg-open", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", (bin + ":" + qgetenv("PATH")).toUtf8());
        IniSize = "1";
        MainForm = new TForm(); // the main form: closing the dialogs must not end the program
        Form2 = new TForm2();
        Form5 = new TForm5();
        Form6 = new TForm6();
    }

    void cleanupTestCase()
    {
        delete Form6;
        Form6 = nullptr;
        delete Form5;
        Form5 = nullptr;
        delete Form2;
        Form2 = nullptr;
        delete MainForm;
    }
    void init()
    {
        Target = Tmp.path() + "/target";
        QDir(Target).removeRecursively();
        QDir().mkpath(Target);
        Form2->DirectoryListBox1->SetDirectory(S(Target));
        Form2->SetCaption("Select a Directory");
        OpenLog = Tmp.path() + QString("/opened-%1.log").arg(++CaseCount);
        qputenv("RECORDED_OPENS", OpenLog.toUtf8());
        for (const QString& f : QDir(Release).entryList(QDir::Files))
            QFile::remove(Release + "/" + f);
        IniFileRar = "set.part1.rar";
        IniReg = "NONE";
        RegFilePath = S(Release) + "/NONE";
    }

    void completedInstall_data()
    {
        QTest::addColumn<QString>("reg");
        QTest::addColumn<bool>("followUp");
        QTest::newRow("NONE opens only the folder") << "NONE" << false;
        QTest::newRow("a follow-up file") << "readme.txt" << true;
        QTest::newRow("none in lower case is a file name") << "none" << true;
    }
    void completedInstall()
    {
        QFETCH(QString, reg);
        QFETCH(bool, followUp);
        const int volumes = MakeStandardSet();
        QVERIFY(volumes >= 3);
        IniTotalFiles = std::to_string(volumes);
        IniReg = S(reg);
        RegFilePath = S(Release) + "/" + IniReg;
        session.Run(InstallSteps());
        QVERIFY(!session.TimedOut);
        QCOMPARE(session.StepsDone(), size_t(2)); // the completion closed both dialogs
        QCOMPARE(session.boxes.size(), size_t(1));
        QCOMPARE(session.boxes[0].title, QString("Information"));
        QCOMPARE(session.boxes[0].text, QString("Install Completed!"));
        QCOMPARE(session.passwordAsks, 0); // a release without encryption never asks
        QVERIFY(!Form2->isVisible());
        QVERIFY(!Form5->isVisible());
        QVERIFY(SameTree(Content, Target));
        QCOMPARE(Form5->Gauge2->Progress(), volumes);
        QCOMPARE(Form5->Gauge2->PercentDone(), 100);
        QCOMPARE(Form5->Gauge1->Progress(), Form5->Gauge1->MaxValue());
        QCOMPARE(Form5->Gauge1->MaxValue(), 300 * 1024 + 11);
        QCOMPARE(Form5->Caption(), std::string("Extracting"));
        QCOMPARE(Form5->Label1->Caption(), std::string("Processing: Game/b/f11.bin"));
        QStringList expected;
        if (followUp)
            expected << QString::fromStdString(RegFilePath);
        expected << Target;
        QTRY_COMPARE_WITH_TIMEOUT(Opened(), expected, 5000);
    }

    void encryptedRelease_data()
    {
        QTest::addColumn<bool>("headers");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("warning"); // empty: the install completes
        QTest::newRow("the password") << false << "open s\u00e9same" << false << "";
        QTest::newRow("the password, file list encrypted") << true << "open s\u00e9same" << false << "";
        QTest::newRow("a wrong password")
            << false << "open sesame" << false
            << "The install did not complete while extracting Game/a/f00.bin: the password is wrong.";
        QTest::newRow("a wrong password, file list encrypted")
            << true << "open sesame" << false << "The install did not complete: the password is wrong.";
        QTest::newRow("Cancel") << false << "" << true << "a password is needed";
        QTest::newRow("Cancel, file list encrypted") << true << "" << true << "a password is needed";
    }
    void encryptedRelease()
    {
        QFETCH(bool, headers);
        QFETCH(QString, typed);
        QFETCH(bool, cancel);
        QFETCH(QString, warning);
        Content = Tmp.path() + "/content";
        QDir(Content).removeRecursively();
        for (int i = 0; i < 4; ++i)
            WriteFile(QString("%1/Game/a/f%2.bin").arg(Content).arg(i, 2, 10, QChar('0')), 200 * 1024 + i, char(i));
        const QString passwordFile = Tmp.path() + "/password";
        {
            QFile f(passwordFile);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QString("open s\u00e9same\n").toUtf8());
        }
        QStringList extra = {"--password-file", passwordFile};
        if (headers)
            extra << "--encrypt-headers";
        IniTotalFiles = std::to_string(Pack(Content, "set", "300k", extra));
        session.password = typed;
        session.cancelPassword = cancel;
        session.passwordAsks = 0;
        session.Run(InstallSteps());
        session.cancelPassword = false;
        QCOMPARE(session.passwordAsks, 1); // once for the run, whatever the number of entries
        if (warning.isEmpty()) {
            QVERIFY(!session.TimedOut);
            QCOMPARE(session.boxes.size(), size_t(1));
            QCOMPARE(session.boxes[0].text, QString("Install Completed!"));
            QVERIFY(SameTree(Content, Target));
            return;
        }
        ExpectFailure(warning);
        QVERIFY(!QFile::exists(Target + "/Game/a/f00.bin"));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("warning");
        QTest::newRow("first volume missing") << "nofirst"
                                              << "the archive cannot be opened (missing.part1.rar)";
        QTest::newRow("a volume missing mid-entry") << "novolume"
                                                    << "the next volume of the archive is missing (set.part2.rar)";
        QTest::newRow("damaged data") << "damaged"
                                      << "while extracting Game/a/f01.bin: the data is damaged";
        QTest::newRow("cannot create") << "blocked"
                                       << "while extracting Game/b: a file or folder cannot be created there";
        QTest::newRow("not an archive") << "garbage"
                                        << "(set.part1.rar)";
#ifdef DEMO_RELEASE
        // The demo release with FILERAR naming a later volume.
        QTest::newRow("demo named at part2")
            << "demo-part2"
            << "while extracting GlacierRun/tracks/track04.trk: the entry begins in an earlier volume: "
               "the release's first volume is glacier.part1.rar.";
        QTest::newRow("demo named at part3, part1 missing")
            << "demo-part3"
            << ": the entry begins in an earlier volume that is missing.";
#endif
    }
    void failures()
    {
        QFETCH(QString, kind);
        QFETCH(QString, warning);
        IniTotalFiles = std::to_string(MakeStandardSet());
        if (kind == "nofirst")
            IniFileRar = "missing.part1.rar";
        if (kind == "novolume")
            QFile::remove(Release + "/set.part2.rar");
        if (kind == "damaged") {
            // One byte in the middle of the second entry's stored data.
            QFile f(Release + "/set.part1.rar");
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.seek(300 * 1024 + 150 * 1024);
            char c;
            f.getChar(&c);
            f.seek(300 * 1024 + 150 * 1024);
            f.putChar(char(c ^ 0x55));
        }
        if (kind == "blocked") {
            QDir().mkpath(Target + "/Game");
            WriteFile(Target + "/Game/b", 1, 'x'); // a file where the folder must go
        }
        if (kind == "garbage")
            WriteFile(Release + "/set.part1.rar", 4096, 'g');
#ifdef DEMO_RELEASE
        if (kind.startsWith("demo")) {
            if (!QFile::exists(DEMO_RELEASE "/glacier.part5.rar"))
                QSKIP("the demo release is not staged");
            for (const QString& f : QDir(Release).entryList(QDir::Files))
                QFile::remove(Release + "/" + f);
            const bool part3 = kind == "demo-part3";
            for (int i = part3 ? 2 : 1; i <= 5; ++i) {
                const QString name = QString("glacier.part%1.rar").arg(i);
                QVERIFY(QFile::copy(DEMO_RELEASE "/" + name, Release + "/" + name));
            }
            IniFileRar = part3 ? "glacier.part3.rar" : "glacier.part2.rar";
            IniTotalFiles = part3 ? "3" : "4";
        }
#endif
        session.Run(InstallSteps());
        ExpectFailure(warning);
    }

    void cancelBeforeExtractLeavesNoPendingStop()
    {
        IniTotalFiles = std::to_string(MakeStandardSet());
        std::vector<Session::Step> steps = {
            [] {
                if (!ShownUp(Form2))
                    return false;
                Post([] { Form2->Label1Click(Form2->Label1); });
                return true;
            },
            [] {
                if (!ShownUp(Form5))
                    return false;
                QTest::mouseClick(Form5->Label4, Qt::LeftButton);
                return true;
            },
        };
        // Cancel: back in the destination dialog with its caption, nothing extracted.
        steps.push_back([] { return Form2->isVisible() && !Form5->isVisible(); });
        steps.push_back([this] {
            if (Form2->Caption() != "Install Aborted by User" || !QDir(Target).isEmpty())
                return false;
            Post([] { Form2->Label1Click(Form2->Label1); });
            return true;
        });
        steps.push_back([] {
            if (!ShownUp(Form5) || !Form5->Label3->Enabled())
                return false;
            Post([] { QTest::mouseClick(Form5->Label3, Qt::LeftButton); });
            return true;
        });
        session.Run(steps);
        QVERIFY(!session.TimedOut);
        QCOMPARE(session.StepsDone(), size_t(5));
        QCOMPARE(session.boxes.size(), size_t(1));
        QCOMPARE(session.boxes[0].text, QString("Install Completed!"));
        QVERIFY(SameTree(Content, Target));
    }

    void cancelDuringExtraction()
    {
        bool extractOffered = true;
        bool installOfferedDuringRun = true;
        // Cancel while the fourth entry is being written, then activate the dialog again.
        const bool reactivated = CancelDuring("Game/a/f03.bin", [&] {
            Form5->FormActivate(Form5);
            extractOffered = Form5->Label3->Enabled();
            installOfferedDuringRun = Form2->Label1->Enabled();
        });
        QVERIFY(!session.TimedOut);
        QVERIFY(reactivated);
        QVERIFY(!extractOffered);
        // Install cannot reopen the dialog inside the finishing run, and is offered again after it.
        QVERIFY(!installOfferedDuringRun);
        QVERIFY(Form2->Label1->Enabled());
        QVERIFY(InstallAborted);
        QCOMPARE(session.boxes.size(), size_t(0));
        QCOMPARE(Form2->Caption(), std::string("Install Aborted by User"));
        // The current entry was finished, and no further one begun.
        const QStringList a = QDir(Target + "/Game/a").entryList(QDir::Files);
        QCOMPARE(a, QStringList({"f00.bin", "f01.bin", "f02.bin", "f03.bin"}));
        QVERIFY(!QDir(Target + "/Game/b").exists());
        QCOMPARE(QFileInfo(Target + "/Game/a/f03.bin").size(), 300 * 1024 + 3);
        QTest::qWait(300);
        QCOMPARE(Opened(), QStringList());
    }

    // After a cancelled run, Extract starts the next one from nothing: both gauges at 0 and
    // the bare label when its first entry comes, and the total gauge ends at the volume count.
    void aNewRunStartsFromZero()
    {
        QVERIFY(CancelDuring("Game/a/f03.bin", [] {}));
        const int staleTotal = Form5->Gauge2->Progress();
        QVERIFY(staleTotal > 0);
        QVERIFY(Form5->Label1->Caption() != "Processing:");
        int totalAtStart = -1, entryAtStart = -1;
        std::string labelAtStart;
        const TFileBeingExtracted original = Form5->RAR1->OnExtracting;
        Form5->RAR1->OnExtracting = [&, original](TComponent* s, const RARHeaderData& h) {
            if (totalAtStart < 0) {
                totalAtStart = Form5->Gauge2->Progress();
                entryAtStart = Form5->Gauge1->Progress();
                labelAtStart = Form5->Label1->Caption();
            }
            original(s, h);
        };
        QDir(Target).removeRecursively();
        QDir().mkpath(Target);
        session.Run(InstallSteps());
        Form5->RAR1->OnExtracting = original;
        QVERIFY(!session.TimedOut);
        QCOMPARE(totalAtStart, 0);
        QCOMPARE(entryAtStart, 0);
        QCOMPARE(labelAtStart, std::string("Processing:"));
        QCOMPARE(Form5->Gauge2->Progress(), std::stoi(IniTotalFiles));
        QVERIFY(SameTree(Content, Target));
    }

    void driveCheckDuringACancelledRunKeepsInstallHeldBack()
    {
        bool offeredAfterCheck = true;
        // A drive picked while the entry finishes runs the free-space check.
        const bool checked = CancelDuring("Game/a/f01.bin", [&] {
            Form2->DriveComboBox1Change(Form2->DriveComboBox1);
            offeredAfterCheck = Form2->Label1->Enabled();
        });
        QVERIFY(!session.TimedOut);
        QVERIFY(checked);
        QVERIFY(!offeredAfterCheck);
        // Once the run has returned, Install follows the check: enough space here.
        QVERIFY(Form2->Label1->Enabled());
        QCOMPARE(session.boxes.size(), size_t(0));
    }

    void cantLoadFileWarningIsCutAt255()
    {
        // The longest name the settings hold: 250 characters.
        const QString stem(240, QChar('n'));
        Content = Tmp.path() + "/small";
        QDir(Content).removeRecursively();
        WriteFile(Content + "/a.txt", 10, 'a');
        Pack(Content, stem, "1k", {"--comment", "hello"});
        IniFileRar = S(stem) + ".part1.rar";
        QCOMPARE(IniFileRar.size(), size_t(250));
        IniTotalFiles = "1";
        Form5->RAR1->OnComment = [](TComponent*, const TComment&) { throw EFOpenError("gone"); };
        session.Run(InstallSteps());
        Form5->RAR1->OnComment = nullptr;
        QVERIFY(!session.TimedOut);
        QCOMPARE(session.boxes.size(), size_t(1));
        QCOMPARE(session.boxes[0].title, QString("Warning"));
        QCOMPARE(S(session.boxes[0].text), ("Can't load file " + IniFileRar).substr(0, 255));
        // A file that could not be loaded is no completed install.
        QCOMPARE(session.StepsDone(), size_t(3));
        QTest::qWait(300);
        QCOMPARE(Opened(), QStringList());
    }

    void totalFilesErrors_data()
    {
        QTest::addColumn<QString>("total");
        QTest::addColumn<QString>("error");
        QTest::newRow("not a number") << "five"
                                      << "'five' is not a valid integer value";
        QTest::newRow("negative") << "-1"
                                  << "Value must be between 1 and 2147483647";
    }
    void totalFilesErrors()
    {
        QFETCH(QString, total);
        QFETCH(QString, error);
        IniTotalFiles = "7";
        Form5->FormActivate(Form5);
        Form5->Label3->SetEnabled(false);
        IniTotalFiles = S(total);
        QString seen;
        try {
            Form5->FormActivate(Form5);
        } catch (const Exception& e) {
            seen = e.what();
        }
        QCOMPARE(seen, error);
        QCOMPARE(Form5->Gauge2->MaxValue(), 7);                              // kept
        QVERIFY(!Form5->Label3->Enabled());                                  // the buttons keep their state
        QCOMPARE(Form5->RAR1->ArchiveName(), S(Release) + "/" + IniFileRar); // the steps before took effect
    }

    void hugeEntriesFillTheGauge_data()
    {
        QTest::addColumn<quint64>("size");
        QTest::newRow("0 bytes") << quint64(0);
        QTest::newRow("just under 2 GiB") << quint64(0x7FFFFFFF);
        QTest::newRow("2 GiB") << quint64(0x80000000);
        QTest::newRow("5 GiB") << (quint64(5) << 30);
        QTest::newRow("a terabyte and a byte") << (quint64(1) << 40 | 1);
    }
    void hugeEntriesFillTheGauge()
    {
        QFETCH(quint64, size);
        RARHeaderData h{};
        std::strcpy(h.FileName, "big.iso");
        h.UnpSize = static_cast<unsigned>(size);
        h.UnpSizeHigh = static_cast<unsigned>(size >> 32);
        QCOMPARE(EntrySize(h), size);
        Form5->RAR1Extracting(Form5->RAR1, h);
        QVERIFY(Form5->Gauge1->MaxValue() >= 0);
        // Feed the entry in blocks as big as the callback may carry, watching the per cent grow.
        int last = 0;
        bool half = false;
        for (quint64 done = 0; done < size;) {
            const int block = static_cast<int>(std::min<quint64>(size - done, 0x7FFFFFFF));
            done += block;
            Form5->RAR1ProcessData(Form5->RAR1, nullptr, block, static_cast<int>(done));
            const int percent =
                Form5->Gauge1->MaxValue() ? int(Form5->Gauge1->Progress() * 100LL / Form5->Gauge1->MaxValue()) : 0;
            QVERIFY(percent >= last);
            last = percent;
            half = half || (percent >= 40 && percent <= 60);
        }
        QCOMPARE(Form5->Gauge1->Progress(), Form5->Gauge1->MaxValue());
        if (size >= 4 * quint64(0x7FFFFFFF))
            QVERIFY(half);
    }
};

INSTALL_QTEST_MAIN(ExtractDialogTest)

#include "ExtractDialogTest.moc"
