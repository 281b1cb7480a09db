// The destination and new-directory dialogs as a user works them: free space
// and its verdict, hover colours, the chain of modal dialogs, creating a folder.
#include "app/Settings.h"
#include "forms/Dir.h"
#include "forms/Extract.h"
#include "forms/Select.h"
#include "platform/core/FileSystem.h"
#include "platform/ui/Application.h"

#include <QAbstractButton>
#include <QCursor>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <functional>
#include <sys/mount.h>
#include <sys/stat.h>

using namespace platform;

namespace {

// Works the dialogs behind Form2, Form3 and Form5 through mouse and key events sent to real
// widgets. RunForm2 enters Form2's modal loop with a script queued to run inside it. A click that
// opens another dialog or a box blocks until that one closes, so the steps for it are queued
// beforehand with WhenModal and AnswerBox, which poll for the active modal window. The forms are
// created once and shared by the tests. init and cleanup therefore reset the folder, the settings
// and the free-space query, and deleting gScope drops steps that did not run.
constexpr double MiB = 1048576.0;

// Owns the pending steps of one test, so that none outlives it.
QObject* gScope = nullptr;

// Runs step on the active modal window as soon as one is up that step takes (returns true for).
void WhenModal(std::function<bool(QWidget*)> step, int triesLeft = 500)
{
    // gScope is the timer's context object, so deleting it cancels the wait. The step is copied
    // into each new timer, but what it captures by reference must live until it has run or gScope
    // is gone.
    QTimer::singleShot(5, gScope, [step, triesLeft] {
        QWidget* w = QApplication::activeModalWidget();
        // A step that returns false is called again 5 ms later, perhaps with another window, so it
        // must decide whether the window is its own before it changes anything.
        if (w && step(w))
            return;
        // With the default of 500 there are 501 attempts, at least 2.5 seconds. After that the
        // step is dropped without a failure; a test notices through the flags the step would have
        // set.
        if (triesLeft > 0)
            WhenModal(step, triesLeft - 1);
    });
}

// The defaults describe a box that has not come up. Tests wait on shown, which is set together
// with the other fields.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool shown = false;
};

// Answers the next message box with OK and keeps what it showed.
void AnswerBox(SeenBox& seen, std::function<void()> then = {})
{
    // seen is held by reference and must outlive the wait; then is copied.
    WhenModal([&seen, then](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box)
            return false;
        // Taken before the click, because the click ends the box's loop and its owner may then
        // dispose of it.
        seen = {box->windowTitle(), box->text(), box->icon(), true};
        box->button(QMessageBox::Ok)->click();
        // Queued rather than called, so that the follow-up runs from the event loop after this
        // step has returned, not in the middle of the click.
        if (then)
            QTimer::singleShot(0, gScope, then);
        return true;
    });
}

bool WriteFile(const QString& path)
{
    std::ofstream out(path.toStdString());
    out << "x";
    return bool(out);
}

// The forms take and return std::string while the tests build their paths as QString.
std::string S(const QString& s) { return s.toStdString(); }

} // namespace

// Qt Test runs the private slots in the order they are declared, with init before and cleanup
// after each test and each data row. The forms keep their state in between, so the order of the
// tests matters.
class SelectDialogsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> Tmp;
    // Mount points in the order they were made; cleanup undoes them from the back.
    std::vector<std::string> Mounts;
    // What the fake query answers. The query reads both fields when it is called, not when it is
    // installed.
    double FakeFree = 0;
    bool FakeOk = true;

    std::string Dir() const { return Form2->DirectoryListBox1->Directory(); }

    // A tmpfs of exactly size bytes at path; false where this machine does not allow it.
    bool MountTmpfs(const QString& path, uint64_t size)
    {
        // The mount point must exist before mount is called.
        QDir().mkpath(path);
        const std::string opts = "size=" + std::to_string(size);
        if (mount("tmpfs", path.toUtf8().constData(), "tmpfs", 0, opts.c_str()) != 0)
            return false;
        // Recorded only after the mount succeeded, so cleanup does not try to detach a directory
        // that was left unmounted.
        Mounts.push_back(S(path));
        return true;
    }

    void UseFake(double bytes, bool ok = true)
    {
        FakeFree = bytes;
        FakeOk = ok;
        Form2->FreeSpaceQuery = [this](const std::string&, uint64_t& free) {
            // The fraction is cut off: 650.49 MiB is 682088202.24 bytes and becomes 682088202. The
            // amount is written even when the query reports failure, which lets a test show that
            // the form then disregards it.
            free = static_cast<uint64_t>(FakeFree);
            return FakeOk;
        };
    }

    // Shows Form2 modally, runs script inside its loop, and fails if the loop does not end.
    void RunForm2(std::function<void()> script)
    {
        // Queued before ShowModal, which blocks; the timer can fire only once an event loop runs,
        // and that is Form2's.
        QTimer::singleShot(0, gScope, script);
        bool ended = false;
        QTimer guard;
        guard.setSingleShot(true);
        // Ends a hanging test after ten seconds. Message boxes go first, then the dialogs that
        // Form2 opens, then Form2, because an outer modal loop cannot return while an inner one is
        // still running.
        connect(&guard, &QTimer::timeout, qApp, [&] {
            if (!ended) {
                while (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                    box->reject();
                Form3->Close();
                Form5->Close();
                Form2->Close();
            }
        });
        guard.start(10000);
        Form2->ShowModal();
        ended = true;
        // A single-shot timer is inactive once it has fired, so an active guard means the script
        // closed the dialog. A failure here returns only from RunForm2; the calling test carries
        // on, already marked as failed.
        QVERIFY2(guard.isActive(), "the destination dialog had to be closed by force");
    }

    void ExpectCheck(const char* text, bool enough)
    {
        // One verdict shows in four places: the amount and its colour, the window caption and
        // whether Label1 can be clicked. As in RunForm2, a failed comparison leaves only this
        // helper.
        QCOMPARE(Form2->Label6->Caption(), std::string(text));
        QCOMPARE(Form2->Label6->Font().Color(), enough ? clGray : clYellow);
        QCOMPARE(Form2->Caption(), std::string(enough ? "Select a Directory" : "Insufficient space on this disk!"));
        QCOMPARE(Form2->Label1->Enabled(), enough);
    }

private:
    platform::TForm* MainForm = nullptr;

private slots:
    void initTestCase()
    {
        // The first showing below needs a scope for its script. It is deleted at the end of this
        // slot, and init makes a fresh one for each test.
        gScope = new QObject;
        MainForm = new TForm(); // the main form: closing the dialogs must not end the program
        Form2 = new TForm2();
        Form3 = new TForm3();
        Form5 = new TForm5();
        // The settings and the fake query must be in place before Form2 is first shown, since that
        // showing runs the check with them.
        IniSize = "650";
        IniDir = "NewGame";
        IniTotalFiles = "1"; // read by the extraction dialog when it comes up
        UseFake(700 * MiB);
        // The first showing runs the check once; later showings do not.
        RunForm2([] { Form2->Close(); });
        delete gScope;
    }

    void cleanupTestCase()
    {
        // The forms go in reverse order of creation, the main form last. The global pointers are
        // cleared so that nothing finds a deleted form through them.
        delete Form5;
        Form5 = nullptr;
        delete Form3;
        Form3 = nullptr;
        delete Form2;
        Form2 = nullptr;
        delete MainForm;
        delete gScope; // its pending steps go with it, once deferred deletes run
        gScope = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void init()
    {
        gScope = new QObject;
        // Parks the pointer, so that a test does not inherit the hover position of the one before.
        QCursor::setPos(0, 0);
        Tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(Tmp->isValid());
        IniSize = "650";
        IniDir = "NewGame";
        UseFake(700 * MiB);
        Form2->DirectoryListBox1->SetDirectory(S(Tmp->path()));
        // Runs the check by hand, so that the labels show this test's 700 Mb against 650 even if
        // the change of folder did not cause a check.
        Form2->DriveComboBox1Change(nullptr);
    }

    void cleanup()
    {
        // First of all, because pending steps may refer to locals of the test that has just ended.
        delete gScope;
        gScope = nullptr;
        // The process and the list must leave the temporary folder before the mounts under it are
        // detached and the folder is removed.
        SetCurrentDir("/");
        Form2->DirectoryListBox1->SetDirectory("/");
        // Reverse order releases a mount inside another one first. MNT_DETACH takes the mount out
        // of the tree at once, even if something still has it open.
        for (auto it = Mounts.rbegin(); it != Mounts.rend(); ++it)
            umount2(it->c_str(), MNT_DETACH);
        Mounts.clear();
        // Removed last, when its subfolders are plain directories again and no longer mount
        // points.
        Tmp.reset();
    }

    void formatDriveSpace_data()
    {
        // The rows pin two separate rules. The text uses megabytes only above 1 MiB and rounds
        // halves up. The verdict rounds the amount to whole megabytes, whatever unit is displayed,
        // and asks for strictly more than iniSize.
        QTest::addColumn<double>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("iniSize");
        QTest::addColumn<bool>("enough");
        // 1048576 / 1024 gives 1024 Kb, as the switch to megabytes comes only above this value.
        // The verdict still counts it as 1 Mb, and 1 > 0 is enough.
        QTest::newRow("1 MiB is shown in kilobytes") << MiB << "1024 Kb"
                                                     << "0" << true;
        QTest::newRow("1 MiB counts as 1 Mb, not more") << MiB << "1024 Kb"
                                                        << "1" << false;
        QTest::newRow("one byte more") << MiB + 1 << "1 Mb"
                                       << "0" << true;
        QTest::newRow("one byte more is not more than 1") << MiB + 1 << "1 Mb"
                                                          << "1" << false;
        QTest::newRow("equal after rounding") << 650 * MiB << "650 Mb"
                                              << "650" << false;
        // 650.49 becomes 650, and 650 > 650 is false; the next row's 650.5 becomes 651 and passes.
        // The limit thus lies half a megabyte above the requirement.
        QTest::newRow("just under a half rounds down") << 650.49 * MiB << "650 Mb"
                                                       << "650" << false;
        QTest::newRow("a half rounds up") << 650.5 * MiB << "651 Mb"
                                          << "650" << true;
        QTest::newRow("one more") << 651 * MiB << "651 Mb"
                                  << "650" << true;
        // Rounding to even would give 2 here. The next row cannot tell the two ways apart, since
        // 1.5 becomes 2 under both.
        QTest::newRow("2.5 MiB rounds up, not to even") << 2.5 * MiB << "3 Mb"
                                                        << "2" << true;
        QTest::newRow("1.5 MiB") << 1.5 * MiB << "2 Mb"
                                 << "1" << true;
        QTest::newRow("10 GiB") << 10240 * MiB << "10240 Mb"
                                << "650" << true;
        // 5 * 1024 + 100 is 5220, equal to the requirement and so not enough. The byte count is
        // above 4294967295, so an amount cut to 32 bits would show here.
        QTest::newRow("5 GiB + 100 MiB") << 5220 * MiB << "5220 Mb"
                                         << "5220" << false;
        QTest::newRow("511 bytes") << 511.0 << "0 Kb"
                                   << "0" << false;
        // 512 / 1024 is a half and shows as 1 Kb, but in megabytes it rounds to 0, and 0 > 0 is
        // false. A visible amount does not imply a passing verdict.
        QTest::newRow("512 bytes") << 512.0 << "1 Kb"
                                   << "0" << false;
        QTest::newRow("2.5 KiB rounds up") << 2560.0 << "3 Kb"
                                           << "0" << false;
        QTest::newRow("nothing free") << 0.0 << "0 Kb"
                                      << "0" << false;
        // The requirement is compared as a signed number: 0 > -1 holds.
        QTest::newRow("a negative requirement") << 0.0 << "0 Kb"
                                                << "-1" << true;
        // Leading blanks and a plus sign are accepted, so this is the same comparison as 651
        // against 650.
        QTest::newRow("blanks and a sign") << 651 * MiB << "651 Mb"
                                           << " +650" << true;
    }

    void formatDriveSpace()
    {
        QFETCH(double, bytes);
        QFETCH(QString, text);
        QFETCH(QString, iniSize);
        QFETCH(bool, enough);
        // The formatter is tested alone first, then through the form's handler, so a failure tells
        // which of the two is at fault.
        QCOMPARE(FormatDriveSpace(bytes), S(text));
        IniSize = S(iniSize);
        UseFake(bytes);
        Form2->DriveComboBox1Change(nullptr);
        ExpectCheck(text.toLatin1().constData(), enough);
    }

    void failedQueryCountsAsNothingFree()
    {
        // With a requirement of 0, the 700 Mb the fake also supplies would be enough. Only
        // treating the failed query as zero bytes gives 0 > 0, which is false.
        IniSize = "0";
        UseFake(700 * MiB, false);
        Form2->DriveComboBox1Change(nullptr);
        ExpectCheck("0 Kb", false);
    }

    void selectingTheSameDriveRunsTheCheckAgain()
    {
        UseFake(100 * MiB);
        const std::string before = Dir();
        // Qt emits activated when the user picks an entry, even the current one, so this is the
        // signal of a repeated choice; a change of index would not occur.
        emit Form2->DriveComboBox1->activated(Form2->DriveComboBox1->currentIndex());
        ExpectCheck("100 Mb", false);
        QCOMPARE(Dir(), before); // same volume: the list keeps its folder
    }

    void nonNumericIniSizeGoesToTheErrorBox()
    {
        UseFake(700 * MiB);
        Form2->DriveComboBox1Change(nullptr); // a good state to keep
        IniSize = "6S0";
        UseFake(1 * MiB);
        SeenBox box;
        AnswerBox(box);
        emit Form2->DriveComboBox1->activated(Form2->DriveComboBox1->currentIndex());
        // QTRY_VERIFY keeps the event loop running while it waits, so the polling timer can still
        // find the box if it comes up after the signal has returned.
        QTRY_VERIFY(box.shown);
        QCOMPARE(box.text, QString("'6S0' is not a valid integer value."));
        QCOMPARE(box.title, QString("QVZ Installer"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        // The 700 Mb state survives although the fake now reports 1 MiB. Had the handler touched
        // the labels before rejecting the number, 1024 Kb would show here.
        ExpectCheck("700 Mb", true);
    }

    // The real query on file systems of known size, and the list following into a mount point.
    void freeSpaceOfARealVolume()
    {
        const QString small = Tmp->path() + "/small";
        const QString big = Tmp->path() + "/big";
        // The second size is 6505 * 1048576 / 10 = 682098688 bytes, exactly 650.5 MiB in whole
        // numbers and a multiple of 4096-byte pages. The two volumes sit on either side of the
        // rounding limit for 650.
        if (!MountTmpfs(small, 650 * 1048576ull) || !MountTmpfs(big, 6505 * 1048576ull / 10))
            QSKIP("tmpfs cannot be mounted here (needs root)");
        Form2->FreeSpaceQuery = [](const std::string& root, uint64_t& free) { return GetDiskFreeSpaceEx(root, free); };
        Form2->DirectoryListBox1->SetDirectory(S(small));
        QCOMPARE(Form2->DriveComboBox1->Drive(), S(small));
        QVERIFY(Form2->DriveComboBox1->currentText().startsWith(small));
        // Nothing calls the handler here: moving the list to another volume has to switch the
        // selector and run the check by itself.
        ExpectCheck("650 Mb", false);

        // Back to the parent volume with the selector, then into the other tmpfs by double-click.
        Form2->DirectoryListBox1->SetDirectory(S(Tmp->path()));
        QCOMPARE(Form2->DriveComboBox1->Drive(), platform::VolumeRootOf(S(Tmp->path())));
        auto* list = Form2->DirectoryListBox1;
        int row = -1;
        // The row is searched by name, because the entries for the path come before the subfolders
        // and their number depends on where the temporary folder lies.
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->text() == "big")
                row = i;
        QVERIFY(row >= 0);
        list->setCurrentRow(row);
        QTest::keyClick(list, Qt::Key_Enter);
        QCOMPARE(Dir(), S(big));
        // Opening a folder also moves the working directory of the process, not just the list.
        QCOMPARE(GetCurrentDir(), S(big));
        QCOMPARE(Form2->DriveComboBox1->Drive(), S(big));
        ExpectCheck("651 Mb", true);
    }

    void listShowsThePathAndSortedVisibleSubfolders()
    {
        for (const char* d : {"beta", "Alpha", ".hidden", "gamma", "alpha2"})
            QVERIFY(QDir(Tmp->path()).mkdir(d));
        QVERIFY(WriteFile(Tmp->path() + "/afile"));
        // The trailing separator and the step back must be resolved, or the comparison with the
        // plain temporary path below fails.
        Form2->DirectoryListBox1->SetDirectory(S(Tmp->path() + "/beta/../"));
        auto* list = Form2->DirectoryListBox1;
        QCOMPARE(Dir(), S(Tmp->path()));
        QCOMPARE(GetCurrentDir(), Dir());
        QStringList shown;
        for (int i = 0; i < list->count(); ++i)
            shown << list->item(i)->text();
        const QString root = QString::fromStdString(Form2->DriveComboBox1->Drive());
        // Drops the volume root and splits the rest: with root / the path /tmp/x gives tmp and x,
        // with root /tmp it gives only x. For the root / just one character is skipped, as it is
        // itself the separator.
        QStringList path = Tmp->path().mid(root == "/" ? 1 : root.size() + 1).split('/');
        // The root, one row for each folder down to the open one, then its subfolders sorted
        // without regard to case. The hidden folder and the plain file must be missing.
        const QStringList expected = QStringList(root) + path + QStringList({"Alpha", "alpha2", "beta", "gamma"});
        QCOMPARE(shown, expected);
        // Row 0 is the root, so the last path component stands at row path.size(). The subfolders
        // follow: Alpha at +1, alpha2 at +2, beta at +3, gamma at +4.
        QCOMPARE(list->currentRow(), path.size()); // the open directory is highlighted

        // Enter on an entry opens it; a folder removed meanwhile is an error and changes nothing.
        list->setCurrentRow(path.size() + 3);
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(Dir(), S(Tmp->path() + "/beta"));
        Form2->DirectoryListBox1->SetDirectory("..");
        // Removed after the list was filled, so its row is still there to be opened.
        QVERIFY(QDir(Tmp->path()).rmdir("gamma"));
        list->setCurrentRow(path.size() + 4);
        SeenBox box;
        AnswerBox(box);
        QTest::keyClick(list, Qt::Key_Return);
        QTRY_VERIFY(box.shown);
        QCOMPARE(box.text, QString("Invalid filename."));
        QCOMPARE(Dir(), S(Tmp->path()));
        QCOMPARE(GetCurrentDir(), Dir());

        // The root's doubled separator opens the same folder.
        Form2->DirectoryListBox1->SetDirectory("//");
        QCOMPARE(Dir(), std::string("/"));
    }

    void hoverAndActivation()
    {
        // Too large for a signed 64-bit number, yet the label shows it digit for digit. Later
        // showings run no check, so this value is not compared with the free space.
        IniSize = "12345678901234567890";
        UseFake(700 * MiB);
        RunForm2([this] {
            QTRY_COMPARE(Form2->Label7->Caption(), std::string("12345678901234567890 Mb"));
            // A long requirement widens the window to fit it.
            QVERIFY(Form2->ClientWidth() >= Form2->Label7->Left() + Form2->Label7->Width());
            // Each row names the label under the pointer and the colours then expected of all
            // three. The rows run in sequence, so each also proves that the previous highlight was
            // taken back.
            struct Row {
                TLabel* over;
                TColor install, create, cancel;
            } rows[] = {{Form2->Label1, clRed, clSilver, clSilver},
                        {Form2->Label2, clSilver, clRed, clSilver},
                        {Form2->Label3, clSilver, clSilver, clRed},
                        {Form2->Label4, clSilver, clSilver, clRed}, // other labels change nothing
                        {nullptr, clSilver, clSilver, clSilver}};
            for (const Row& r : rows) {
                if (r.over)
                    QTest::mouseMove(r.over, r.over->rect().center());
                else
                    QTest::mouseMove(Form2, QPoint(150, 150));
                // A failed comparison leaves only this script, before Form2 is closed; the guard
                // in RunForm2 then ends the dialog after ten seconds.
                QCOMPARE(Form2->Label1->Font().Color(), r.install);
                QCOMPARE(Form2->Label2->Font().Color(), r.create);
                QCOMPARE(Form2->Label3->Font().Color(), r.cancel);
            }
            Form2->Close();
        });
        QCOMPARE(Form2->isVisible(), false);
    }

    void disabledInstallIgnoresTheMouse()
    {
        IniSize = "650";
        UseFake(10 * MiB);
        Form2->DriveComboBox1Change(nullptr);
        RunForm2([this] {
            // Label2 is made red first, so that its return to silver shows that moving on to the
            // disabled label was noticed.
            QTest::mouseMove(Form2->Label2, Form2->Label2->rect().center());
            QCOMPARE(Form2->Label2->Font().Color(), clRed);
            QTest::mouseMove(Form2->Label1, Form2->Label1->rect().center());
            QCOMPARE(Form2->Label1->Font().Color(), clSilver);
            QCOMPARE(Form2->Label2->Font().Color(), clSilver); // counts as the background
            QTest::mouseClick(Form2->Label1, Qt::LeftButton);
            // Leaves time for an effect of the click that comes late, before its absence is
            // checked.
            QTest::qWait(50);
            QVERIFY(Form2->isVisible());
            QVERIFY(!Form5->isVisible());
            QTest::mouseClick(Form2->Label3, Qt::LeftButton);
        });
    }

    void installHidesTheDialogAndShowsTheExtraction()
    {
        bool sawForm5 = false;
        // Queued before the click, which does not return until Form5 has closed. The references
        // stay valid, as this test waits in RunForm2 meanwhile.
        WhenModal([&](QWidget* w) {
            if (w != Form5 || TForm::ActiveForm() != Form5) // up, and its activation handled
                return false;
            sawForm5 = !Form2->isVisible();
            Form5->Close();
            return true;
        });
        RunForm2([&] {
            QTest::mouseClick(Form2->Label1, Qt::LeftButton); // returns once Form5's loop ends
            QVERIFY(sawForm5);
            // Form2's own loop is still running after Form5 has gone and must be ended separately.
            Form2->Close();
        });
    }

    void createDirectory_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("errorText"); // empty: created and opened
        QTest::newRow("a plain name") << "NewGame"
                                      << "";
        QTest::newRow("under an existing folder") << "sub/inner"
                                                  << "";
        // Only the last folder of a path is created. The row before succeeds because the test
        // makes sub first.
        QTest::newRow("under a missing folder") << "missing/inner"
                                                << "Invalid filename.";
        QTest::newRow("over an existing file") << "afile"
                                               << "I/O error 183.";
        QTest::newRow("an empty name") << ""
                                       << "Invalid filename.";
    }

    void createDirectory()
    {
        QFETCH(QString, name);
        QFETCH(QString, errorText);
        // Makes the surroundings that the rows rely on: the existing parent and the file that
        // occupies a name.
        QVERIFY(QDir(Tmp->path()).mkdir("sub"));
        QVERIFY(WriteFile(Tmp->path() + "/afile"));
        UseFake(700 * MiB);
        Form2->DriveComboBox1Change(nullptr);
        const std::string start = Dir();
        SeenBox box;
        bool stayedOpen = false;
        bool hiddenUnderForm3 = false;
        std::string suggested;
        // Inside Form3's loop.
        WhenModal([&](QWidget* w) {
            if (w != Form3 || TForm::ActiveForm() != Form3) // up, and its activation handled
                return false;
            // Read while Form3's loop runs, since Form2 is shown again afterwards.
            hiddenUnderForm3 = !Form2->isVisible();
            suggested = Form3->Edit1->Text();
            Form3->Edit1->clear();
            QTest::keyClicks(Form3->Edit1, name);
            // The answer must be waiting before Enter is pressed, because the error box may block
            // inside that key press.
            if (!errorText.isEmpty())
                AnswerBox(box, [&] {
                    // Proves that the error left Form3 open. The cancel that follows is needed to
                    // end its loop, without which the click in the script below would not return.
                    stayedOpen = Form3->isVisible();
                    Form3->Label2Click(nullptr);
                });
            QTest::keyClick(Form3->Edit1, Qt::Key_Return);
            return true;
        });
        RunForm2([&] {
            QTest::mouseClick(Form2->Label2, Qt::LeftButton); // returns once Form3's loop ends
            QVERIFY(Form2->isVisible());
            Form2->Close();
        });
        QTRY_VERIFY(!Form2->isVisible());
        QVERIFY(hiddenUnderForm3);
        QCOMPARE(suggested, std::string("NewGame"));
        const QString target = Tmp->path() + "/" + name;
        if (errorText.isEmpty()) {
            // The list reports a cleaned path, so the expected one is cleaned before they are
            // compared.
            QCOMPARE(Dir(), S(QDir::cleanPath(target)));
            QCOMPARE(GetCurrentDir(), Dir());
            QVERIFY(QFileInfo(target).isDir());
        } else {
            QVERIFY(box.shown);
            QCOMPARE(box.text, errorText);
            QCOMPARE(box.title, QString("QVZ Installer"));
            QVERIFY(stayedOpen);
            QCOMPARE(Dir(), start);
            QCOMPARE(GetCurrentDir(), start);
            // A failed attempt must not leave the missing parent behind.
            if (name == "missing/inner")
                QVERIFY(!QFileInfo::exists(Tmp->path() + "/missing"));
        }
        ExpectCheck("700 Mb", true); // the check does not run again
    }

    void createAtAVolumeRoot()
    {
        const QString root = Tmp->path() + "/vol";
        if (!MountTmpfs(root, 8 * 1048576ull))
            QSKIP("tmpfs cannot be mounted here (needs root)");
        Form2->FreeSpaceQuery = [](const std::string& r, uint64_t& free) { return GetDiskFreeSpaceEx(r, free); };
        IniSize = "1";
        Form2->DirectoryListBox1->SetDirectory(S(root));
        // Entering the small volume runs the check with the real query; 8 > 1 is enough.
        ExpectCheck("8 Mb", true);
        WhenModal([&](QWidget* w) {
            if (w != Form3 || TForm::ActiveForm() != Form3) // up, and its activation handled
                return false;
            // Enter without typing accepts the suggested name, which comes from IniDir.
            QTest::keyClick(Form3->Edit1, Qt::Key_Return);
            return true;
        });
        RunForm2([&] {
            QTest::mouseClick(Form2->Label2, Qt::LeftButton);
            Form2->Close();
        });
        QTRY_VERIFY(!Form2->isVisible());
        // The volume root and the new name must be joined with a single separator, and the
        // selector has to stay on the mounted volume.
        QCOMPARE(Dir(), S(root + "/NewGame"));
        QCOMPARE(Form2->DriveComboBox1->Drive(), S(root));
    }

    void existingDirectoryWarnsAndStaysOpen()
    {
        QVERIFY(QDir(Tmp->path()).mkdir("NewGame"));
        const std::string start = Dir();
        SeenBox box;
        QString textAfter;
        WhenModal([&](QWidget* w) {
            if (w != Form3 || TForm::ActiveForm() != Form3) // up, and its activation handled
                return false;
            // The text is read once the box is gone, while Form3 is still open, and only then is
            // the dialog cancelled.
            AnswerBox(box, [&] {
                textAfter = Form3->Edit1->text();
                Form3->Label2Click(nullptr);
            });
            QTest::keyClick(Form3->Edit1, Qt::Key_Return);
            return true;
        });
        RunForm2([&] {
            QTest::mouseClick(Form2->Label2, Qt::LeftButton);
            Form2->Close();
        });
        QTRY_VERIFY(!Form2->isVisible());
        QCOMPARE(box.text, QString("The NewGame Directory already exists, please choose another name!"));
        QCOMPARE(box.title, QString("Warning"));
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(textAfter, QString("NewGame")); // Enter never reaches the text
        QCOMPARE(Dir(), start);
    }

    void cancelLeavesEverythingUntouched()
    {
        // With too little space Label1 is disabled, but the dialog for a new folder can still be
        // opened.
        UseFake(10 * MiB);
        Form2->DriveComboBox1Change(nullptr);
        const std::string start = Dir();
        TColor cancelAfterHover = 0;
        WhenModal([&](QWidget* w) {
            if (w != Form3 || TForm::ActiveForm() != Form3) // up, and its activation handled
                return false;
            QTest::keyClicks(Form3->Edit1, "xyz");
            QTest::mouseMove(Form3->Label2, Form3->Label2->rect().center());
            // Sampled between the hover and the click that closes the dialog.
            cancelAfterHover = Form3->Label2->Font().Color();
            QTest::mouseClick(Form3->Label2, Qt::LeftButton);
            return true;
        });
        RunForm2([&] {
            QTest::mouseClick(Form2->Label2, Qt::LeftButton);
            QVERIFY(Form2->isVisible());
            Form2->Close();
        });
        QTRY_VERIFY(!Form2->isVisible());
        QCOMPARE(cancelAfterHover, clRed);
        QCOMPARE(Dir(), start);
        // The typed name must not have created a folder.
        QCOMPARE(QDir(Tmp->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        ExpectCheck("10 Mb", false);
        // Activation does not reset the Cancel colour; the background does.
        QCOMPARE(Form3->Label2->Font().Color(), clRed);
        Form3->FormMouseMove(nullptr, 0, 1, 1);
        QCOMPARE(Form3->Label2->Font().Color(), clSilver);
    }

    // Last: offscreen, a window clicked like this is not activated again on its next showing.
    void doubleClickOpensASingleClickHighlights()
    {
        QVERIFY(QDir(Tmp->path()).mkdir("inner"));
        // init filled the list before this folder existed, so it has to be read again.
        Form2->DirectoryListBox1->Update();
        std::string afterClick, afterDoubleClick;
        RunForm2([&] {
            auto* list = Form2->DirectoryListBox1;
            // The new folder is the only subfolder and therefore the last row, below the rows of
            // the path.
            const QRect r = list->visualItemRect(list->item(list->count() - 1));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
            afterClick = Dir();
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, r.center());
            afterDoubleClick = Dir();
            // Offscreen, the pressed button and the list's focus would outlive the dialog.
            QTest::mouseClick(Form2, Qt::LeftButton, {}, QPoint(150, 150));
            list->clearFocus();
            Form2->Close();
        });
        QCOMPARE(afterClick, S(Tmp->path()));
        QCOMPARE(afterDoubleClick, S(Tmp->path() + "/inner"));
        QCOMPARE(GetCurrentDir(), afterDoubleClick);
    }
};

int main(int argc, char** argv)
{
    // The program's own application object is used instead of a Qt Test main macro. It must exist
    // before the test makes its forms, and the tests expect its title on the error boxes.
    TApplication app(argc, argv);
    app.SetTitle("QVZ Installer");
    SelectDialogsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "SelectDialogsTest.moc"
