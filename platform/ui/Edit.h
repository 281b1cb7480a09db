#pragma once
// A single-line edit box with the key-press event the windows handle: the
// handler sees each character key first and may swallow it by setting it to 0.
#include "platform/ui/Graphics.h"
#include "platform/ui/UiObject.h"

#include <QLineEdit>
#include <functional>
#include <string>

namespace platform {

using TKeyPressEvent = std::function<void(TObject* Sender, char& Key)>;

class TEdit : public QLineEdit, public TUiObject {
    Q_OBJECT
public:
    explicit TEdit(QWidget* parent);

    void SetBounds(int left, int top, int width, int height) { setGeometry(left, top, width, height); }
    TFont& Font() { return FFont; }
    TColor Color() const { return FColor; }
    void SetColor(TColor c);

    // The text as this platform's file names spell it (UTF-8).
    std::string Text() const;
    // Settings bytes, shown in the font's character set.
    void SetText(const std::string& text);
    void Clear() { clear(); }
    // Shows every character as `c` (a password box); 0 shows the text itself.
    void SetPasswordChar(char c);
    void SetFocus() { setFocus(); }

    // Character keys only: Enter is 13, Escape 27, Backspace 8; other keys are not reported.
    TKeyPressEvent OnKeyPress;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void ApplyLook();

    TFont FFont;
    TColor FColor = clWindow;
};

} // namespace platform
