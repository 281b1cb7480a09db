#include "platform/ui/Application.h"

#include "platform/core/Charset.h"
#include "platform/ui/Form.h"
#include "platform/ui/Graphics.h"

#include <QAbstractEventDispatcher>
#include <QCursor>
#include <QIcon>
#include <QMessageBox>
#include <QTimer>

namespace platform {

TApplication* Application = nullptr;

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    Application = this;
    setQuitOnLastWindowClosed(false);
    InstallFontSubstitutes();
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this, [this] { Idle(); });
}

TApplication::~TApplication()
{
    if (Application == this)
        Application = nullptr;
}

void TApplication::Initialize() {}

void TApplication::SetTitle(const std::string& title)
{
    FTitle = title;
    const std::string utf8 = AnsiTextToUtf8(title);
    setApplicationName(QString::fromUtf8(utf8.c_str()));
}

void TApplication::SetIcon(const std::string& path) { setWindowIcon(QIcon(QString::fromStdString(path))); }

void TApplication::AddForm(TForm* form)
{
    if (!FMainForm)
        FMainForm = form;
}

void TApplication::Run()
{
    if (FMainForm)
        FMainForm->Show();
    if (!FTerminated)
        exec();
}

void TApplication::Terminate()
{
    FTerminated = true;
    quit();
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TApplication::Idle()
{
    if (!OnIdle || FInIdle)
        return;
    FInIdle = true;
    bool done = true;
    try {
        OnIdle(this, done);
    } catch (const std::exception& e) {
        FInIdle = false;
        ShowException(e.what());
        return;
    }
    FInIdle = false;
    if (!done)
        QTimer::singleShot(0, this, [] {}); // wakes the loop, which calls us again when it runs empty
}

std::string TApplication::ErrorBoxText(const std::string& message)
{
    if (!message.empty() && message.back() == '.')
        return message;
    return message + ".";
}

void TApplication::ShowException(const std::string& message)
{
    const std::string text = AnsiTextToUtf8(ErrorBoxText(message));
    const std::string title = AnsiTextToUtf8(FTitle);
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(title.c_str()), QString::fromUtf8(text.c_str()),
                    QMessageBox::Ok);
    box.setObjectName(QStringLiteral("ErrorBox"));
    box.setTextFormat(Qt::PlainText); // an error's text may name a file: never markup
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    // An error that leaves a handler stops that handler only: it is shown, and the window stays.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowException(e.what());
    } catch (...) {
        ShowException("Unknown error");
    }
    return false;
}

TPoint GetCursorPos()
{
    const QPoint p = QCursor::pos();
    return {p.x(), p.y()};
}

} // namespace platform
