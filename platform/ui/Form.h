#pragma once
// The form base: a top-level window created hidden, shown normally or modally.
// ShowModal runs a loop of its own until a modal result is set, so a modal form
// may hide itself and show another modal form without ending its own loop.
#include "platform/ui/Control.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/UiObject.h"

#include <optional>
#include <string>

class QEventLoop;
class QScreen;

namespace platform {

enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2 };
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog };
enum TBorderIcon { biSystemMenu = 1, biMinimize = 2, biMaximize = 4 };
enum TPosition { poDesigned, poScreenCenter };

class TForm : public TWidget {
    Q_OBJECT
public:
    explicit TForm(QWidget* parent = nullptr);
    ~TForm() override;

    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& caption);

    int Left() const { return x(); }
    int Top() const { return y(); }
    void SetLeft(int v) { move(v, y()); }
    void SetTop(int v) { move(x(), v); }
    int ClientWidth() const { return width(); }
    int ClientHeight() const { return height(); }
    void SetClientSize(int w, int h);
    // Hands a drag of the window, begun by a press of the left button, to the window system where
    // the program cannot place its own windows (Wayland). False elsewhere: the caller moves it.
    bool BeginSystemMove();

    void SetBorderStyle(TFormBorderStyle style);
    void SetBorderIcons(unsigned icons);
    void SetPosition(TPosition p) { FPosition = p; }
    TColor Color() const { return FColor; }
    void SetColor(TColor c);
    // The window never fills its background: a picture covers it.
    void SetBrushClear();
    TFont& Font() { return FFont; }
    // Grows or shrinks the client area to the right and bottom edges of the visible controls.
    void FitToControls();
    // The Tab key moves the focus from first to second.
    void SetTabOrder(QWidget* first, QWidget* second) { setTabOrder(first, second); }
    // Moves the focus to the next control in the tab order.
    void SelectNext() { focusNextChild(); }

    void Show();
    void Hide();
    // Ends the modal loop when shown modally; ends the program when this is the main form; hides otherwise.
    void Close();
    int ShowModal();
    bool Modal() const { return FModalLoop != nullptr; }
    int ModalResult() const { return FModalResult; }
    void SetModalResult(int result);

    TNotifyEvent OnCreate;
    TNotifyEvent OnShow;
    TNotifyEvent OnActivate;
    TMouseMoveEvent OnMouseMove;

    // The form whose activation was reported last; a message box over it does not change it.
    static TForm* ActiveForm();

protected:
    // Derived forms call this at the end of their constructor, once the layout is built.
    void DoCreate();

    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void ApplyWindowFlags();
    QScreen* Screen() const;
    // Cuts the client area to what the screen has room for, never beyond its designed size.
    void FitToScreen();
    void CentreOnScreen();
    bool IsFixedDialog() const;
    // A dialog stays above the main window and goes with it, as the platform's owned windows do.
    void BelongToMainForm();
    // Reports the activation unless this form is already the active one.
    void NoteActivated();

    std::string FCaption;
    TFormBorderStyle FBorderStyle = bsSizeable;
    unsigned FBorderIcons = biSystemMenu | biMinimize | biMaximize;
    TPosition FPosition = poDesigned;
    bool FPlaced = false;
    // Where CentreOnScreen put the window last.
    std::optional<QPoint> FCentredAt;
    QSize FDesignedSize;
    TColor FColor = clBtnFace;
    bool FBrushClear = false;
    TFont FFont;
    int FModalResult = mrNone;
    QEventLoop* FModalLoop = nullptr;
};

} // namespace platform
