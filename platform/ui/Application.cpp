#include "platform/ui/Application.h"

#include "platform/ui/Form.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/ToolkitText.h"

#include <QAbstractEventDispatcher>
#include <QCursor>
#include <QIcon>
#include <QTimer>

namespace platform {

TApplication* Application = nullptr;

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv), TUiObject(this)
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
    setApplicationName(AnsiTextToQString(title));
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
    ExecMessageBox(QMessageBox::Critical, FTitle, ErrorBoxText(message), QStringLiteral("ErrorBox"));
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
