// The windows tell their controls apart by the sender of an event (Sender == Label1): each
// control, form, timer and the application must name itself, as the platform object the window
// holds, whichever toolkit class it is built on. Its name is the toolkit's own, which lookups use.
#include "platform/ui/Application.h"
#include "platform/ui/DriveComboBox.h"
#include "platform/ui/Edit.h"
#include "platform/ui/Form.h"
#include "platform/ui/Label.h"
#include "platform/ui/Memo.h"
#include "platform/ui/Timer.h"
#include "tests/support/QtTestMain.h"

#include <QMouseEvent>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <map>
#include <string>

using namespace platform;

class SenderTest : public QObject {
    Q_OBJECT
private slots:
    void eachEventNamesItsOwnSender()
    {
        TForm form;
        form.SetClientSize(300, 200);
        auto* label = new TLabel(&form);
        label->SetAutoSize(false);
        label->SetBounds(0, 0, 80, 20);
        auto* edit = new TEdit(&form);
        edit->SetBounds(0, 30, 100, 22);
        auto* memo = new TMemo(&form);
        memo->SetBounds(0, 60, 200, 80);
        auto* drives = new TDriveComboBox(&form);
        drives->SetBounds(120, 0, 150, 20);
        TTimer timer(&form);
        timer.SetInterval(1);

        std::map<std::string, TObject*> sender;
        label->OnClick = [&](TObject* s) { sender["label click"] = s; };
        label->OnMouseMove = [&](TObject* s, TShiftState, int, int) { sender["label move"] = s; };
        edit->OnKeyPress = [&](TObject* s, char&) { sender["edit key"] = s; };
        memo->OnClick = [&](TObject* s) { sender["memo click"] = s; };
        drives->OnChange = [&](TObject* s) { sender["drive change"] = s; };
        form.OnMouseMove = [&](TObject* s, TShiftState, int, int) { sender["form move"] = s; };
        timer.OnTimer = [&](TObject* s) { sender["timer"] = s; };

        form.Show();
        QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseMove(label, QPoint(6, 6));
        QTest::keyClick(edit, 'a');
        QTest::mouseClick(memo->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
        QMouseEvent move(QEvent::MouseMove, QPointF(250, 150), QPointF(250, 150), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&form, &move);
        QTRY_VERIFY(sender.count("timer"));
        timer.SetEnabled(false);
        // The idle handler runs when a loop is about to wait.
        QEventLoop loop;
        Application->OnIdle = [&](TObject* s, bool&) {
            sender["idle"] = s;
            loop.quit();
        };
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        Application->OnIdle = nullptr;

        const std::map<std::string, TObject*> expected{
            {"label click", label},   {"label move", label}, {"edit key", edit}, {"memo click", memo},
            {"drive change", drives}, {"form move", &form},  {"timer", &timer},  {"idle", Application},
        };
        for (const auto& [event, object] : expected) {
            QVERIFY2(sender.count(event), event.c_str());
            QVERIFY2(sender[event] == object, event.c_str());
        }
        // The sender is the control itself, so a handler may ask what kind it is.
        QCOMPARE(dynamic_cast<TEdit*>(sender["edit key"]), edit);
        QCOMPARE(dynamic_cast<TLabel*>(sender["edit key"]), nullptr);
    }

    void aNameIsTheToolkitsName()
    {
        TForm form;
        form.SetName("Form9");
        auto* label = new TLabel(&form);
        label->SetName("Label1");
        auto* edit = new TEdit(&form);
        edit->SetName("Edit1");
        auto* timer = new TTimer(&form);
        timer->setObjectName("Timer1");

        QCOMPARE(form.objectName(), QString("Form9"));
        QCOMPARE(form.findChild<TLabel*>("Label1"), label);
        QCOMPARE(form.findChild<TEdit*>("Edit1"), edit);
        QCOMPARE(timer->Name(), std::string("Timer1"));
        label->SetName("");
        QCOMPARE(form.findChild<TLabel*>("Label1"), nullptr);
    }
};

INSTALL_QTEST_MAIN(SenderTest)

#include "SenderTest.moc"
