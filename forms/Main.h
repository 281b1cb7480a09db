#pragma once
// The main window: one skin picture with three hot zones (install, NFO, quit),
// the release name and notes, and the scroller; dragged by its background.
#include "platform/ui/Form.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"

#include <cstdint>
#include <string>

class TScrollText;

class TForm1 : public platform::TForm {
public:
    explicit TForm1(platform::TForm* AOwner = nullptr);

    // Published parts, in the order of declaration.
    platform::TLabel* Label1;
    platform::TLabel* Label2;
    platform::TLabel* Label3;
    platform::TImage* Image2;
    platform::TImage* Image3;
    platform::TImage* Image4;
    platform::TLabel* Label4;
    platform::TLabel* Label5;
    TScrollText* ScrollText1;
    platform::TImage* Image1;

    void MyIdleHandler(platform::TObject* Sender, bool& Done);
    // Loads a module file and plays it in a loop; every failure of the music library ends the program.
    void Playmod(const std::string& name);

    void FormCreate(platform::TObject* Sender);
    void FormShow(platform::TObject* Sender);
    void Image1MouseDown(platform::TObject* Sender, platform::TMouseButton Button, platform::TShiftState Shift, int X,
                         int Y);
    void Image1MouseMove(platform::TObject* Sender, platform::TShiftState Shift, int X, int Y);
    void Image1MouseUp(platform::TObject* Sender, platform::TMouseButton Button, platform::TShiftState Shift, int X,
                       int Y);
    void Label1Click(platform::TObject* Sender);
    void Label2Click(platform::TObject* Sender);
    void Label3Click(platform::TObject* Sender);
    void Label1MouseMove(platform::TObject* Sender, platform::TShiftState Shift, int X, int Y);
    void Label2MouseMove(platform::TObject* Sender, platform::TShiftState Shift, int X, int Y);
    void Label3MouseMove(platform::TObject* Sender, platform::TShiftState Shift, int X, int Y);
    void Label4MouseMove(platform::TObject* Sender, platform::TShiftState Shift, int X, int Y);
    void Label5MouseMove(platform::TObject* Sender, platform::TShiftState Shift, int X, int Y);

    bool IsDragging() const { return Dragging; }

private:
    void ShowHighlight(platform::TImage* lit);

    uint32_t Module = 0;
    uint32_t PlayHandle = 0;
    bool Dragging = false;
    int32_t GrabX = 0;
    int32_t GrabY = 0;
};

extern TForm1* Form1;
