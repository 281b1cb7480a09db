#pragma once
// The new-directory dialog: creates a directory inside the destination dialog's
// open directory and opens it there.
#include "platform/ui/Edit.h"
#include "platform/ui/Form.h"
#include "platform/ui/Label.h"

class TForm3 : public platform::TForm {
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent = nullptr);

    platform::TLabel* Label1;
    platform::TEdit* Edit1;
    platform::TLabel* Label2;

    void FormActivate(QObject* Sender);
    void FormMouseMove(QObject* Sender, platform::TShiftState Shift, int X, int Y);
    void Edit1KeyPress(QObject* Sender, char& Key);
    void Label2Click(QObject* Sender);
    void Label2MouseMove(QObject* Sender, platform::TShiftState Shift, int X, int Y);
};

extern TForm3* Form3;
