// A form whose client size changes after it is shown (its labels fit a new text): a centred one
// stays centred unless the user has moved it; a designed one keeps its corner.
#include "platform/ui/Application.h"
#include "platform/ui/Form.h"
#include "tests/support/QtTestMain.h"

#include <QScreen>
#include <QTest>

using namespace platform;

class FormPlacementTest : public QObject {
    Q_OBJECT
private slots:
    void resizedAfterShow_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<bool>("movedByUser");
        QTest::addColumn<bool>("centredAfter");
        QTest::newRow("centred, left alone") << int(poScreenCenter) << false << true;
        QTest::newRow("centred, dragged away") << int(poScreenCenter) << true << false;
        QTest::newRow("designed") << int(poDesigned) << false << false;
    }

    void resizedAfterShow()
    {
        QFETCH(int, position);
        QFETCH(bool, movedByUser);
        QFETCH(bool, centredAfter);
        TForm form;
        form.SetBorderStyle(bsSingle);
        form.SetPosition(TPosition(position));
        form.SetClientSize(300, 200);
        form.SetLeft(40);
        form.SetTop(30);
        form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        if (movedByUser) {
            form.SetLeft(form.Left() + 100);
            form.SetTop(form.Top() + 50);
        }
        const QPoint before = form.frameGeometry().topLeft();

        form.SetClientSize(294, 211); // odd change: centring must not drift by a rounding

        QCOMPARE(form.size(), QSize(294, 211));
        const QRect screen = form.screen()->availableGeometry();
        const QPoint off = form.frameGeometry().center() - screen.center();
        if (centredAfter) {
            QVERIFY2(std::abs(off.x()) <= 1 && std::abs(off.y()) <= 1, "the centred form left the centre");
        } else {
            QCOMPARE(form.frameGeometry().topLeft(), before);
        }
    }
};

INSTALL_QTEST_MAIN(FormPlacementTest)
#include "FormPlacementTest.moc"
