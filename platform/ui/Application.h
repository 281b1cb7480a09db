#pragma once
// The application object: its title, the idle handler, processing of pending
// messages, the message loop, and the default error box for every error that
// leaves an event handler.
#include "platform/ui/Graphics.h"
#include "platform/ui/UiObject.h"

#include <QApplication>
#include <exception>
#include <functional>
#include <string>

namespace platform {

class TForm;

using TIdleEvent = std::function<void(TObject* Sender, bool& Done)>;

class TApplication : public QApplication, public TUiObject {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    void Initialize();
    void SetTitle(const std::string& title);
    // The icon of every window and of the task bar entry, from a file or a resource path.
    void SetIcon(const std::string& path);

    // The first form registered becomes the main form; closing it ends Run().
    void AddForm(TForm* form);
    TForm* MainForm() const { return FMainForm; }

    // Shows the main form, then dispatches messages until Terminate().
    void Run();
    void Terminate();
    // Dispatches every message that is waiting, then returns.
    void ProcessMessages();

    // Called each time the message queue runs empty, in every loop (modal ones too).
    // Done left true: wait for the next message; set to false: called again at once.
    TIdleEvent OnIdle;

    // The default error box: the error's text with a period added unless it ends
    // in one, the title as caption, an error icon and one OK button.
    void ShowException(const std::string& message);
    static std::string ErrorBoxText(const std::string& message);

    bool notify(QObject* receiver, QEvent* event) override;

private:
    void Idle();

    std::string FTitle;
    TForm* FMainForm = nullptr;
    bool FTerminated = false;
    bool FInIdle = false;
};

extern TApplication* Application;

// The pointer's position on the screen.
TPoint GetCursorPos();

} // namespace platform
