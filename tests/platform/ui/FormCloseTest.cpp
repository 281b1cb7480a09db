// A close request from the window manager: dialogs without a close box ignore it, so the
// chain of dialogs that relies on their own buttons cannot be cut; others end their loop.
#include "platform/ui/Application.h"
#include "platform/ui/Form.h"
#include "tests/support/QtTestMain.h"

#include <QTest>
#include <QTimer>
#include <QWindow>

using namespace platform;

class FormCloseTest : public QObject {
    Q_OBJECT
private slots:
    void closeRequestFromTheWindowManager_data()
    {
        QTest::addColumn<unsigned>("icons");
        QTest::addColumn<bool>("ends");
        QTest::newRow("no close box") << 0u << false;
        QTest::newRow("close box") << unsigned(biSystemMenu) << true;
    }

    void closeRequestFromTheWindowManager()
    {
        QFETCH(unsigned, icons);
        QFETCH(bool, ends);
        TForm main; // the main form: closing the dialog must not end the program
        TForm dialog;
        dialog.SetBorderStyle(bsSingle);
        dialog.SetBorderIcons(icons);
        dialog.SetClientSize(200, 100);
        bool stillUp = false;
        QTimer::singleShot(50, &dialog, [&] {
            dialog.windowHandle()->close(); // what a window manager's close action delivers
            QTimer::singleShot(50, &dialog, [&] {
                stillUp = dialog.isVisible() && dialog.Modal();
                dialog.Close(); // the dialog's own button still works
            });
        });
        QCOMPARE(dialog.ShowModal(), int(mrCancel));
        QCOMPARE(stillUp, !ends);
        QVERIFY(!dialog.isVisible());
    }

    void showModalAgainFromInsideItsLoopDoesNotNestIt()
    {
        TForm main;
        TForm dialog;
        int inner = -1;
        QTimer::singleShot(50, &dialog, [&] {
            inner = dialog.ShowModal(); // returns at once: the loop already runs
            dialog.Close();
        });
        QCOMPARE(dialog.ShowModal(), int(mrCancel));
        QCOMPARE(inner, int(mrNone));
        QVERIFY(!dialog.Modal());
    }
};

INSTALL_QTEST_MAIN(FormCloseTest)

#include "FormCloseTest.moc"
