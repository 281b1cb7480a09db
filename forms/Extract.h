#pragma once
// The extraction dialog: unpacks the archive set into the directory open in
// the destination dialog, with a gauge for the entry and one for the volumes,
// and finishes the install or says plainly why it did not.
#include "platform/ui/Bevel.h"
#include "platform/ui/Form.h"
#include "platform/ui/Gauge.h"
#include "platform/ui/Label.h"
#include "rar/RARArc.h"

#include <cstdint>
#include <string>

class TForm5 : public platform::TForm {
public:
    explicit TForm5(platform::TForm* AOwner = nullptr);
    ~TForm5() override;

    platform::TGauge* Gauge1;
    platform::TGauge* Gauge2;
    platform::TLabel* Label1;
    platform::TLabel* Label2;
    platform::TBevel* Bevel1;
    platform::TLabel* Label3;
    platform::TLabel* Label4;
    TRAR* RAR1;

    void Label4Click(platform::TObject* Sender);
    void FormActivate(platform::TObject* Sender);
    void Label3Click(platform::TObject* Sender);
    int RAR1VolumeChange(platform::TComponent* Sender, char* ArcName, int Mode);
    void RAR1Extracting(platform::TComponent* Sender, const RARHeaderData& eFile);
    int RAR1ProcessData(platform::TComponent* Sender, char* Addr, int BlockSize, int Position);
    void RAR1Extract(platform::TComponent* Sender, const RARHeaderData& eFile, bool Result);
    void RAR1Error(platform::TComponent* Sender, int Error);
    void RAR1ReqPassword(platform::TComponent* Sender, const RARHeaderData& eFile, std::string& Password);
    void FormMouseMove(platform::TObject* Sender, platform::TShiftState Shift, int X, int Y);
    void Label3MouseMove(platform::TObject* Sender, platform::TShiftState Shift, int X, int Y);
    void Label4MouseMove(platform::TObject* Sender, platform::TShiftState Shift, int X, int Y);
};

extern TForm5* Form5;

// Whether the user cancelled the install: cleared on activation, set by Cancel.
extern bool InstallAborted;
// True from the start of an extraction until it returns, also after a Cancel closed the dialog.
bool ExtractionRunning();

// The unpacked size of an entry, both halves.
uint64_t EntrySize(const RARHeaderData& header);
// The right shift that brings a 64-bit size into a gauge's 32-bit range.
int GaugeShift(uint64_t size);
// What went wrong in a failed install, for its warning.
struct TInstallFailure {
    std::string entry;          // the entry being extracted; may be empty
    int code = 0;               // the library's code
    std::string cause;          // the library's words for it; empty: the code's own text
    std::string volume;         // for a missing volume, its file name; may be empty
    bool beginsEarlier = false; // the entry began in a volume before the one the settings name
    std::string firstVolume;    // then: the release's first volume beside it, empty when missing
    int moreFailures = 0;
};
std::string InstallFailedText(const TInstallFailure& failure);
