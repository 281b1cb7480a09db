#pragma once
// The password dialog: asks for the password of an encrypted release during the
// extraction. Enter gives the typed text, Cancel an empty one.
#include "platform/ui/Edit.h"
#include "platform/ui/Form.h"
#include "platform/ui/Label.h"

#include <string>

class TForm6 : public platform::TForm {
public:
    explicit TForm6(platform::TForm* AOwner = nullptr);

    platform::TLabel* Label1;
    platform::TEdit* Edit1;
    platform::TLabel* Label2;

    void FormActivate(platform::TObject* Sender);
    void FormMouseMove(platform::TObject* Sender, platform::TShiftState Shift, int X, int Y);
    void Edit1KeyPress(platform::TObject* Sender, char& Key);
    void Label2Click(platform::TObject* Sender);
    void Label2MouseMove(platform::TObject* Sender, platform::TShiftState Shift, int X, int Y);

    // Shows the dialog until Enter or Cancel; the typed text, or empty after Cancel. Nothing of
    // it stays in the dialog.
    std::string Ask();

private:
    std::string FAnswer;
};

extern TForm6* Form6;
