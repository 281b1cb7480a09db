/*
 * Runs the installer's main window: a background picture with three clickable zones, two texts, a
 * scrolling line and optional music. The constructor builds and wires the controls, then DoCreate
 * leads to FormCreate, which reads the settings and puts their texts into the controls. Showing
 * the window starts the music through Playmod. Mouse moves choose which highlight picture is
 * visible, clicks open Form2 or Form4 or close the window, and dragging the background sets a flag
 * and grab point that the idle handler uses to move the window.
 */
#include "forms/Main.h"

#include "app/MidasError.h"
#include "app/Settings.h"
#include "controls/ScrollText.h"
#include "forms/Nfo.h"
#include "forms/Select.h"
#include "libs/qvz/midasdll.h"
#include "platform/core/ExeDir.h"
#include "platform/core/FileSystem.h"
#include "platform/ui/Application.h"

#include <cstring>

using namespace platform;

TForm1* Form1 = nullptr;

namespace {

// Takes no width or height: with auto-size on, the loaded picture gives the image its size, which
// the constructor later reads from Image1 for the window.
TImage* MakePicture(TForm* parent, const char* resource, int left, int top, bool transparent, bool visible)
{
    auto* image = new TImage(parent);
    image->SetLeft(left);
    image->SetTop(top);
    image->SetAutoSize(true);
    image->LoadPicture(resource);
    image->SetTransparent(transparent);
    image->SetVisible(visible);
    return image;
}

// A label without a caption: it shows nothing itself but receives the clicks and moves over its
// rectangle.
TLabel* MakeZone(TForm* parent, int left, int top, int width, int height)
{
    auto* zone = new TLabel(parent);
    zone->SetAutoSize(false);
    zone->SetTransparent(true);
    zone->SetBounds(left, top, width, height);
    return zone;
}

// The box is fixed and wraps its text, so a long text from the settings breaks into lines instead
// of widening the label.
TLabel* MakeText(TForm* parent, int left, int top, int width, int height, const char* font, int fontHeight,
                 unsigned style, TFontCharset charset)
{
    auto* label = new TLabel(parent);
    label->SetAutoSize(false);
    label->SetTransparent(true);
    label->SetAlignment(laCenter);
    label->SetWordWrap(true);
    label->Font().SetName(font);
    label->Font().SetHeight(fontHeight);
    label->Font().SetStyle(style);
    label->Font().SetColor(clSilver);
    label->Font().SetCharset(charset);
    label->SetBounds(left, top, width, height);
    return label;
}

} // namespace

TForm1::TForm1(TForm* AOwner) : TForm(AOwner)
{
    SetName("Form1");
    SetCaption("QVZ");
    SetBorderStyle(bsNone);
    SetPosition(poScreenCenter);
    Font().SetName("MS Sans Serif");
    Font().SetHeight(-11);

    // Created bottom to top: each control lies over the ones before it.
    Image1 = MakePicture(this, ":/skin/background.jpg", 0, 0, false, true);
    Image1->SetName("Image1");
    Image4 = MakePicture(this, ":/skin/quit.jpg", 306, 142, true, false);
    Image4->SetName("Image4");
    Image3 = MakePicture(this, ":/skin/nfo.jpg", 306, 87, false, false);
    Image3->SetName("Image3");
    Image2 = MakePicture(this, ":/skin/install.jpg", 306, 33, true, false);
    Image2->SetName("Image2");
    // The zones come after the highlight pictures and so lie above them. Label1, at 314, 38 and 84
    // by 24, sits over Image2 at 306, 33; a picture on top would take the mouse from its zone as
    // soon as it appeared.
    Label1 = MakeZone(this, 314, 38, 84, 24);
    Label1->SetName("Label1");
    Label2 = MakeZone(this, 333, 91, 47, 22);
    Label2->SetName("Label2");
    Label3 = MakeZone(this, 328, 144, 55, 22);
    Label3->SetName("Label3");
    Label4 = MakeText(this, 28, 226, 366, 35, "Terminal", -8, 0, OEM_CHARSET);
    Label4->SetName("Label4");
    Label5 = MakeText(this, 25, 194, 371, 16, "MS Sans Serif", -11, fsBold, DEFAULT_CHARSET);
    Label5->SetName("Label5");
    ScrollText1 = new TScrollText(this);
    ScrollText1->SetName("ScrollText1");
    ScrollText1->SetBounds(40, 302, 338, 14);
    // A pass is divided into 80 steps, so at step 20 the text stands at the fraction 20 / 80 =
    // 0.25 of its way.
    ScrollText1->SetSteps(80);
    ScrollText1->SetSpeed(100);
    ScrollText1->SetColor(clBlack);
    ScrollText1->SetContinuous(true);
    ScrollText1->SetAlignment(taCenter);
    {
        // This line only fills the control until FormCreate puts in the text from the settings.
        TStringList items;
        items.Add("ScrollText");
        ScrollText1->SetItems(items);
    }
    ScrollText1->Font().SetCharset(ANSI_CHARSET);
    ScrollText1->Font().SetColor(clSilver);
    ScrollText1->Font().SetHeight(-11);
    ScrollText1->Font().SetName("MS Sans Serif");
    ScrollText1->Font().SetStyle(0);

    // Auto-size: the window takes the size of the background picture.
    if (Image1->HasPicture())
        SetClientSize(Image1->Width(), Image1->Height());
    else
        SetClientSize(417, 322);

    Image1->OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        Image1MouseDown(s, b, sh, x, y);
    };
    Image1->OnMouseMove = [this](TObject* s, TShiftState sh, int x, int y) { Image1MouseMove(s, sh, x, y); };
    Image1->OnMouseUp = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        Image1MouseUp(s, b, sh, x, y);
    };
    Label1->OnClick = [this](TObject* s) { Label1Click(s); };
    Label2->OnClick = [this](TObject* s) { Label2Click(s); };
    Label3->OnClick = [this](TObject* s) { Label3Click(s); };
    Label1->OnMouseMove = [this](TObject* s, TShiftState sh, int x, int y) { Label1MouseMove(s, sh, x, y); };
    Label2->OnMouseMove = [this](TObject* s, TShiftState sh, int x, int y) { Label2MouseMove(s, sh, x, y); };
    Label3->OnMouseMove = [this](TObject* s, TShiftState sh, int x, int y) { Label3MouseMove(s, sh, x, y); };
    Label4->OnMouseMove = [this](TObject* s, TShiftState sh, int x, int y) { Label4MouseMove(s, sh, x, y); };
    Label5->OnMouseMove = [this](TObject* s, TShiftState sh, int x, int y) { Label5MouseMove(s, sh, x, y); };
    OnCreate = [this](TObject* s) { FormCreate(s); };
    OnShow = [this](TObject* s) { FormShow(s); };

    // Comes last: the OnCreate handler has to be attached by now, and it writes to ScrollText1,
    // Label4 and Label5, which must already exist.
    DoCreate();
}

void TForm1::FormCreate(TObject*)
{
    SetBrushClear();
    SetBorderStyle(bsNone);
    // Cleared before the idle handler is attached, because that handler reads it and would
    // otherwise move the window by grab offsets not yet set.
    Dragging = false;
    if (Application)
        Application->OnIdle = [this](TObject* s, bool& done) { MyIdleHandler(s, done); };
    // Must come before the texts below are assigned, since they are taken from the settings.
    ReadSettings();
    // The list itself, not the Items setter: the control measures the new text at its next paint.
    ScrollText1->Items().SetText(IniScrTxt);
    Label4->SetCaption(IniInfo);
    Label5->SetCaption(IniAppz);
}

// Music is optional: without install.dat in the program's directory the window simply stays
// silent.
void TForm1::FormShow(TObject*)
{
    const std::string path = ExeDir() + "install.dat";
    if (FileExists(path)) {
        // Zero means no module and nothing playing, so Playmod skips its stop and free steps and
        // goes straight to loading.
        Module = 0;
        PlayHandle = 0;
        Playmod(path);
    }
}

// Replaces the current module with the named one and plays it. An empty name skips the replacement
// and starts the module already held in Module. The MIDAS calls report failure as zero, and each
// such result goes to MidasFatalError.
void TForm1::Playmod(const std::string& name)
{
    if (!name.empty()) {
        // Playback stops before the module is freed, so the player is not left reading released
        // data.
        if (PlayHandle != 0 && !MIDASstopModule(PlayHandle))
            MidasFatalError("MIDAS ERROR");
        PlayHandle = 0;
        if (Module != 0 && !MIDASfreeModule(Module))
            MidasFatalError("MIDAS ERROR");
        // A deep release folder can make the path longer than the buffer: cut, it would
        // name another file, so such a path is handed over whole.
        char buffer[512];
        const char* path = name.c_str();
        // Strictly less, because the terminating zero needs a byte too: a name of 511 characters
        // copies 512 bytes and just fits, while one of 512 is passed directly.
        if (name.size() < sizeof buffer) {
            std::memcpy(buffer, name.c_str(), name.size() + 1);
            path = buffer;
        }
        Module = MIDASloadModule(path);
        if (Module == 0)
            MidasFatalError("MIDAS ERROR");
        MIDASmoduleInfo info;
        if (!MIDASgetModuleInfo(Module, &info))
            MidasFatalError("MIDAS ERROR");
    }
    PlayHandle = MIDASplayModule(Module, 1);
    if (PlayHandle == 0)
        MidasFatalError("MIDAS ERROR");
}

// Shows the given picture and hides the other two, so at most one is lit. A null pointer matches
// none of them and hides all three.
void TForm1::ShowHighlight(TImage* lit)
{
    for (TImage* image : {Image2, Image3, Image4})
        image->SetVisible(image == lit);
}

void TForm1::Label1MouseMove(TObject*, TShiftState, int, int) { ShowHighlight(Image2); }
void TForm1::Label2MouseMove(TObject*, TShiftState, int, int) { ShowHighlight(Image3); }
void TForm1::Label3MouseMove(TObject*, TShiftState, int, int) { ShowHighlight(Image4); }
// The background and the two text labels clear the highlight, since reaching them means the
// pointer has left the zones.
void TForm1::Image1MouseMove(TObject*, TShiftState, int, int) { ShowHighlight(nullptr); }
void TForm1::Label4MouseMove(TObject*, TShiftState, int, int) { ShowHighlight(nullptr); }
void TForm1::Label5MouseMove(TObject*, TShiftState, int, int) { ShowHighlight(nullptr); }

// Modal: the main window takes no input until the dialog closes.
void TForm1::Label1Click(TObject*) { Form2->ShowModal(); }
void TForm1::Label2Click(TObject*) { Form4->ShowModal(); }
void TForm1::Label3Click(TObject*) { Close(); }

void TForm1::Image1MouseDown(TObject*, TMouseButton, TShiftState, int X, int Y)
{
    // Where the program cannot place its own window (Wayland), the compositor moves it.
    if (BeginSystemMove())
        return;
    Dragging = true;
    // The grab point is relative to the picture, which sits at 0, 0 in the window, so it also
    // serves as the offset within the window.
    GrabX = X;
    GrabY = Y;
}

void TForm1::Image1MouseUp(TObject*, TMouseButton, TShiftState, int, int) { Dragging = false; }

// Follows the cursor while a drag is on, keeping the grabbed point under it. Grabbed at 50, 20
// with the cursor now at 400, 300, the window goes to 350, 280.
void TForm1::MyIdleHandler(TObject*, bool&)
{
    if (!Dragging)
        return;
    const TPoint p = GetCursorPos();
    Form1->SetLeft(p.X - GrabX);
    Form1->SetTop(p.Y - GrabY);
}
