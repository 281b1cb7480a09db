#include "forms/Select.h"

#include "app/Settings.h"
#include "forms/DialogLook.h"
#include "forms/Dir.h"
#include "forms/Extract.h"
#include "platform/core/Errors.h"
#include "platform/core/FileSystem.h"

#include <cmath>
#include <cstdio>

using namespace platform;

TForm2* Form2 = nullptr;

namespace {

constexpr long double Megabyte = 1048576.0L;
constexpr long double Kilobyte = 1024.0L;
// The frame's inner border: the controls sit one pixel in from the edge.
constexpr int InnerBorder = 1;

// "%.f" with halves rounded upwards; C's printf would round them to even.
std::string FormatWhole(long double value)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0Lf", std::floor(value + 0.5L));
    return buf;
}

TLabel* MakeLabel(TForm* parent, const char* name, int left, int top, int width, int height, const char* caption)
{
    return MakeDialogLabel(parent, name, left + InnerBorder, top + InnerBorder, width, height, caption);
}

} // namespace

long double RoundedMegabytes(double bytes) { return std::floor(static_cast<long double>(bytes) / Megabyte + 0.5L); }

std::string FormatDriveSpace(double bytes)
{
    const long double b = bytes;
    if (b > Megabyte)
        return FormatWhole(b / Megabyte) + " Mb";
    return FormatWhole(b / Kilobyte) + " Kb";
}

TForm2::TForm2(TForm* AOwner) : TForm(AOwner)
{
    SetDialogFrame(*this, "Form2", "Select a Directory");
    Font().SetCharset(DEFAULT_CHARSET);
    Font().SetColor(clWindowText);

    DriveComboBox1 = new TDriveComboBox(this);
    DriveComboBox1->SetName("DriveComboBox1");
    DriveComboBox1->Font().Assign(Font());
    DriveComboBox1->SetBounds(1 + InnerBorder, 0 + InnerBorder, 274, 19);
    DirectoryListBox1 = new TDirectoryListBox(this);
    DirectoryListBox1->SetName("DirectoryListBox1");
    DirectoryListBox1->Font().Assign(Font());
    DirectoryListBox1->SetItemHeight(16);
    DirectoryListBox1->SetBounds(0 + InnerBorder, 25 + InnerBorder, 275, 117);
    DriveComboBox1->SetDirList(DirectoryListBox1);
    SetTabOrder(DriveComboBox1, DirectoryListBox1);

    Label4 = MakeLabel(this, "Label4", 5, 165, 214, 14, "Free Space on this Disk       ----------------");
    Label6 = MakeLabel(this, "Label6", 229, 165, 50, 14, "HD Space");
    Label5 = MakeLabel(this, "Label5", 5, 197, 215, 14, "Space Required to Install     ----------------");
    Label7 = MakeLabel(this, "Label7", 229, 198, 48, 14, "INI Game");
    Label1 = MakeLabel(this, "Label1", 13, 225, 33, 14, "Install");
    Label2 = MakeLabel(this, "Label2", 85, 224, 99, 14, "Create a Directory");
    Label3 = MakeLabel(this, "Label3", 230, 225, 37, 14, "Cancel");
    FitWindow();

    FreeSpaceQuery = [](const std::string& root, uint64_t& free) { return GetDiskFreeSpaceEx(root, free); };
    DriveComboBox1->OnChange = [this](TObject* s) { DriveComboBox1Change(s); };
    Label1->OnClick = [this](TObject* s) { Label1Click(s); };
    Label2->OnClick = [this](TObject* s) { Label2Click(s); };
    Label3->OnClick = [this](TObject* s) { Label3Click(s); };
    Label1->OnMouseMove = [this](TObject* s, TShiftState sh, int x, int y) { Label1MouseMove(s, sh, x, y); };
    Label2->OnMouseMove = [this](TObject* s, TShiftState sh, int x, int y) { Label2MouseMove(s, sh, x, y); };
    Label3->OnMouseMove = [this](TObject* s, TShiftState sh, int x, int y) { Label3MouseMove(s, sh, x, y); };
    OnActivate = [this](TObject* s) { FormActivate(s); };
    OnMouseMove = [this](TObject* s, TShiftState sh, int x, int y) { FormMouseMove(s, sh, x, y); };
    DoCreate();
}

void TForm2::FitWindow()
{
    // The window follows its labels' auto-size, plus the inner border on the far sides.
    FitToControls();
    SetClientSize(ClientWidth() + InnerBorder, ClientHeight() + InnerBorder);
}

double TForm2::DriveFreeBytes(const std::string& root) const
{
    uint64_t free = 0;
    if (!FreeSpaceQuery || !FreeSpaceQuery(root, free))
        return 0;
    return static_cast<double>(free);
}

void TForm2::DriveComboBox1Change(TObject*)
{
    const double free = DriveFreeBytes(DriveComboBox1->Drive());
    const std::string text = FormatDriveSpace(free);
    const long double freeMb = RoundedMegabytes(free);
    const int required = StrToInt(IniSize);
    const bool enough = freeMb > required;
    Label6->Font().SetColor(enough ? clGray : clYellow);
    Label6->SetCaption(text);
    SetCaption(enough ? "Select a Directory" : "Insufficient space on this disk!");
    FEnoughSpace = enough;
    UpdateInstallButton();
    FitWindow();
}

void TForm2::UpdateInstallButton() { Label1->SetEnabled(FEnoughSpace && !ExtractionRunning()); }

void TForm2::FormActivate(TObject*)
{
    Label7->SetCaption(IniSize + " Mb");
    HighlightButton(nullptr);
    FitWindow();
}

void TForm2::HighlightButton(TLabel* lit)
{
    for (TLabel* button : {Label1, Label2, Label3})
        button->Font().SetColor(button == lit ? clRed : clSilver);
}

void TForm2::Label1MouseMove(TObject*, TShiftState, int, int) { HighlightButton(Label1); }
void TForm2::Label2MouseMove(TObject*, TShiftState, int, int) { HighlightButton(Label2); }
void TForm2::Label3MouseMove(TObject*, TShiftState, int, int) { HighlightButton(Label3); }
void TForm2::FormMouseMove(TObject*, TShiftState, int, int) { HighlightButton(nullptr); }

void TForm2::Label1Click(TObject*)
{
    Hide();
    Form5->ShowModal();
}

void TForm2::Label2Click(TObject*)
{
    Hide();
    Form3->ShowModal();
}

void TForm2::Label3Click(TObject*) { Close(); }
