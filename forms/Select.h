#pragma once
// The destination dialog: drive, directory and free space. The directory open
// in its list when Install is pressed is the install target.
#include "platform/ui/DirectoryListBox.h"
#include "platform/ui/DriveComboBox.h"
#include "platform/ui/Form.h"
#include "platform/ui/Label.h"

#include <cstdint>
#include <functional>
#include <string>

// "%.f Mb" above 1048576 bytes, "%.f Kb" otherwise, halves rounded upwards.
std::string FormatDriveSpace(double bytes);
// bytes / 1048576 rounded as FormatDriveSpace rounds.
long double RoundedMegabytes(double bytes);

class TForm2 : public platform::TForm {
public:
    explicit TForm2(platform::TForm* AOwner = nullptr);

    platform::TDriveComboBox* DriveComboBox1;
    platform::TDirectoryListBox* DirectoryListBox1;
    platform::TLabel* Label1;
    platform::TLabel* Label2;
    platform::TLabel* Label3;
    platform::TLabel* Label4;
    platform::TLabel* Label5;
    platform::TLabel* Label6;
    platform::TLabel* Label7;

    void DriveComboBox1Change(platform::TObject* Sender);
    void FormActivate(platform::TObject* Sender);
    void FormMouseMove(platform::TObject* Sender, platform::TShiftState Shift, int X, int Y);
    void Label1Click(platform::TObject* Sender);
    void Label2Click(platform::TObject* Sender);
    void Label3Click(platform::TObject* Sender);
    void Label1MouseMove(platform::TObject* Sender, platform::TShiftState Shift, int X, int Y);
    void Label2MouseMove(platform::TObject* Sender, platform::TShiftState Shift, int X, int Y);
    void Label3MouseMove(platform::TObject* Sender, platform::TShiftState Shift, int X, int Y);

    // Free bytes available to the caller on the volume mounted at root, as a floating value;
    // a failed query counts as no free space.
    double DriveFreeBytes(const std::string& root) const;
    // The free-space query DriveFreeBytes asks; tests put a fake here.
    std::function<bool(const std::string& root, uint64_t& freeBytes)> FreeSpaceQuery;

    // Install is offered when the last free-space check found enough space and no
    // extraction is still finishing (a cancelled one completes its current entry).
    void UpdateInstallButton();

private:
    bool FEnoughSpace = true;
    void HighlightButton(platform::TLabel* lit);
    void FitWindow();
};

extern TForm2* Form2;
