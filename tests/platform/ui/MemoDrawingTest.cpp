// The text box's own cell drawing (the OEM font): a character outside the basic plane, two
// UTF-16 units, is drawn as that character.
#include "platform/ui/Application.h"
#include "platform/ui/Memo.h"
#include "tests/support/QtTestMain.h"

#include <QImage>
#include <QTest>

using namespace platform;

class MemoDrawingTest : public QObject {
    Q_OBJECT

    static QImage Drawn(const std::string& utf8)
    {
        QWidget host;
        TMemo memo(&host);
        memo.SetColor(clBlack);
        memo.Font().SetName("Terminal");
        memo.Font().SetHeight(-11);
        memo.Font().SetColor(clSilver);
        memo.Font().SetCharset(DEFAULT_CHARSET);
        memo.SetBounds(0, 0, 200, 60);
        memo.SetText(utf8);
        host.resize(200, 60);
        host.show();
        return memo.viewport()->grab().toImage();
    }

private slots:
    void charactersBeyondTheBasicPlaneKeepTheirIdentity()
    {
        // U+1D400 and U+1D401, mathematical bold A and B: one font on the machine has both.
        const QImage a = Drawn("\xF0\x9D\x90\x80");
        const QImage b = Drawn("\xF0\x9D\x90\x81");
        const QImage none = Drawn(" ");
        QVERIFY2(a != none, "the character drew nothing");
        QVERIFY2(a != b, "two different characters drew alike");
    }
};

INSTALL_QTEST_MAIN(MemoDrawingTest)

#include "MemoDrawingTest.moc"
