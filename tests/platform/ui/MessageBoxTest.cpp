// The message boxes show their text as it is: names from archives and settings are never markup.
#include "platform/ui/Application.h"
#include "platform/ui/Dialogs.h"
#include "tests/support/QtTestMain.h"

#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace platform;

class MessageBoxTest : public QObject {
    Q_OBJECT
private slots:
    void boxesShowPlainText_data()
    {
        QTest::addColumn<int>("which");
        QTest::newRow("warning") << 0;
        QTest::newRow("information") << 1;
        QTest::newRow("default error box") << 2;
    }

    void boxesShowPlainText()
    {
        QFETCH(int, which);
        const std::string text = "Game/<img src=x.png><b>bold</b>.bin";
        Qt::TextFormat format = Qt::RichText;
        QString shown;
        QTimer::singleShot(50, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                format = box->textFormat();
                shown = box->text();
                box->accept();
            }
        });
        if (which == 0)
            MessageDlg(text, mtWarning);
        else if (which == 1)
            MessageDlg(text, mtInformation);
        else
            Application->ShowException(text);
        QCOMPARE(format, Qt::PlainText);
        QVERIFY(shown.startsWith(QString::fromStdString(text)));
    }
};

INSTALL_QTEST_MAIN(MessageBoxTest)

#include "MessageBoxTest.moc"
