#pragma once
// The new-directory dialog: creates a directory inside the destination dialog's
// open directory and opens it there.
#include "platform/ui/Edit.h"
#include "platform/ui/Form.h"
#include "platform/ui/Label.h"

class TForm3 : public platform::TForm {
public:
    explicit TForm3(platform::TForm* AOwner = nullptr);

    platform::TLabel* Label1;
    platform::TEdit* Edit1;
    platform::TLabel* Label2;

    void FormActivate(platform::TObject* Sender);
    void FormMouseMove(platform::TObject* Sender, platform::TShiftState Shift, int X, int Y);
    void Edit1KeyPress(platform::TObject* Sender, char& Key);
    void Label2Click(platform::TObject* Sender);
    void Label2MouseMove(platform::TObject* Sender, platform::TShiftState Shift, int X, int Y);
};

extern TForm3* Form3;
