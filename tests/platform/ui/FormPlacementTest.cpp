// Where a form stays when its size changes after it came up: a centred one is centred again for
// its new size, one that was moved or placed by design keeps its place.
#include "platform/ui/Form.h"
#include "tests/support/QtTestMain.h"

#include <QScreen>
#include <QTest>

using namespace platform;

namespace {

enum Placement { Centred, MovedAfterShowing, Designed };

// Where the window's frame lies when the frame is centred on the screen.
QPoint CentredOrigin(const TForm& form)
{
    const QRect area = form.screen()->availableGeometry();
    const QSize outer = form.frameGeometry().size();
    return {area.x() + (area.width() - outer.width()) / 2, area.y() + (area.height() - outer.height()) / 2};
}

} // namespace

class FormPlacementTest : public QObject {
    Q_OBJECT
private slots:
    void resizedWhileShown_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("placement");
        QTest::addColumn<QSize>("resized");
        // The destination dialog's case: a label set on activation narrower than the one it replaced.
        QTest::newRow("centred dialog shrinks") << int(bsSingle) << int(Centred) << QSize(277, 239);
        QTest::newRow("centred dialog grows") << int(bsSingle) << int(Centred) << QSize(321, 262);
        QTest::newRow("centred sizeable form") << int(bsSizeable) << int(Centred) << QSize(201, 150);
        QTest::newRow("moved dialog") << int(bsSingle) << int(MovedAfterShowing) << QSize(277, 239);
        QTest::newRow("designed dialog") << int(bsSingle) << int(Designed) << QSize(277, 239);
    }

    void resizedWhileShown()
    {
        QFETCH(int, style);
        QFETCH(int, placement);
        QFETCH(QSize, resized);
        TForm main;
        TForm form;
        form.SetBorderStyle(TFormBorderStyle(style));
        form.SetPosition(placement == Designed ? poDesigned : poScreenCenter);
        form.SetClientSize(280, 240);
        if (placement == Designed)
            form.move(30, 40);
        form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        if (placement == MovedAfterShowing)
            form.move(10, 20);
        const QPoint before = form.pos();
        if (placement == Centred)
            QCOMPARE(before, CentredOrigin(form));
        form.SetClientSize(resized.width(), resized.height());
        QCOMPARE(form.size(), resized);
        QCOMPARE(form.pos(), placement == Centred ? CentredOrigin(form) : before);
    }
};

INSTALL_QTEST_MAIN(FormPlacementTest)

#include "FormPlacementTest.moc"
