#include "forms/Extract.h"

#include "app/Settings.h"
#include "app/Termination.h"
#include "forms/DialogLook.h"
#include "forms/Password.h"
#include "forms/Select.h"
#include "platform/core/Charset.h"
#include "platform/core/Errors.h"
#include "platform/core/ExeDir.h"
#include "platform/core/FileSystem.h"
#include "platform/ui/Application.h"
#include "platform/ui/Dialogs.h"

#include <climits>
#include <cstring>

using namespace platform;

TForm5* Form5 = nullptr;
bool InstallAborted = false;

namespace {

// A run is active from the start of ExtractArchive until it returns, even when
// Cancel has already closed the dialog and the current entry is finishing.
bool RunActive = false;

// What the current run has seen, for the warning when it fails.
struct TRunState {
    std::string entry;               // the entry being extracted, empty between entries
    std::string firstEntry;          // the entry of the first failure
    std::string firstCause;          // the library's words for it, taken when it happened
    bool entryBeginsEarlier = false; // the entry being extracted began in an earlier volume
    bool firstBeganEarlier = false;
    std::string missingVolume; // the file name of the volume the library asked for
    int firstCode = 0;
    int failures = 0;
    bool seenEntry = false;
    uint64_t entryBytes = 0; // 64-bit: the component's position wraps at 2 GiB
    int shift = 0;
} Run;

class TRunGuard {
public:
    TRunGuard() { RunActive = true; }
    ~TRunGuard()
    {
        RunActive = false;
        // Install was held back while the run finished; offer it again as the last check says.
        Form2->UpdateInstallButton();
    }

private:
    // A termination asked for during the run ends the program once the run has stopped.
    TTerminationHold FHold;
};

TGauge* MakeGauge(TForm* parent, const char* name, int top, bool showText)
{
    auto* gauge = new TGauge(parent);
    gauge->SetName(name);
    gauge->SetBounds(7, top, 345, 17);
    gauge->SetKind(gkHorizontalBar);
    gauge->SetBackColor(clSilver);
    gauge->SetForeColor(clGray);
    gauge->SetColor(clGray);
    gauge->SetBorderStyle(bsSingle);
    gauge->SetMinValue(0);
    gauge->SetMaxValue(100);
    gauge->SetProgress(0);
    gauge->SetShowText(showText);
    gauge->Font().Assign(parent->Font());
    return gauge;
}

std::string BaseName(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string EntryName(const RARHeaderData& header)
{
    return std::string(header.FileName, strnlen(header.FileName, sizeof header.FileName));
}

} // namespace

uint64_t EntrySize(const RARHeaderData& header)
{
    return static_cast<uint64_t>(header.UnpSizeHigh) << 32 | header.UnpSize;
}

int GaugeShift(uint64_t size)
{
    int shift = 0;
    while ((size >> shift) > static_cast<uint64_t>(INT_MAX))
        ++shift;
    return shift;
}

namespace {

// What the user can do about a failure of that kind.
const char* InstallFailedAdvice(int code)
{
    switch (code) {
    case ERAR_MISSING_VOLUME:
    case ERAR_EOPEN:
    case ERAR_EREAD: return "Put every volume of the release beside the installer, then press Install again.";
    case ERAR_ECREATE:
    case ERAR_EWRITE: return "Choose another folder, or free some space, then press Install again.";
    case ERAR_BAD_DATA:
    case ERAR_BAD_ARCHIVE: return "The release's files are damaged: get a fresh copy of them.";
    case ERAR_UNKNOWN_FORMAT: return "This installer cannot unpack this release.";
    case ERAR_MISSING_PASSWORD: return "The release is protected by a password: press Install again and enter it.";
    case ERAR_BAD_PASSWORD: return "Press Install again and enter the right password.";
    default: return "";
    }
}

} // namespace

std::string InstallFailedText(const TInstallFailure& f)
{
    std::string text = "The install did not complete";
    text += f.entry.empty() ? std::string(": ") : " while extracting " + f.entry + ": ";
    // The library cannot always tell a wrong password from damage; the install asked for it.
    text += f.code == ERAR_BAD_PASSWORD ? "the password is wrong" : f.cause.empty() ? TRAR::ErrorText(f.code) : f.cause;
    std::string advice = InstallFailedAdvice(f.code);
    if (f.beginsEarlier) {
        if (!f.firstVolume.empty()) {
            text += ": the release's first volume is " + BaseName(f.firstVolume);
            advice = "The installer's settings (FILERAR) name a later volume of the release; they must name its first.";
        } else {
            text += " that is missing";
            advice = InstallFailedAdvice(ERAR_MISSING_VOLUME);
        }
    }
    if (!f.volume.empty())
        text += " (" + f.volume + ")";
    text += ".";
    if (f.moreFailures == 1)
        text += " One more entry failed as well.";
    else if (f.moreFailures > 1)
        text += " " + std::to_string(f.moreFailures) + " more entries failed as well.";
    if (!advice.empty())
        text += "\n\n" + advice;
    return text;
}

bool ExtractionRunning() { return RunActive; }

TForm5::TForm5(TForm* AOwner) : TForm(AOwner)
{
    SetDialogFrame(*this, "Form5", "Prepare to Install");
    Font().SetColor(clSilver);
    SetClientSize(358, 148);

    Gauge1 = MakeGauge(this, "Gauge1", 24, false);
    Gauge2 = MakeGauge(this, "Gauge2", 72, true);
    Label1 = MakeDialogLabel(this, "Label1", 9, 4, 66, 14, "Processing:");
    Label2 = MakeDialogLabel(this, "Label2", 9, 53, 85, 14, "Total Progress:");
    Bevel1 = new TBevel(this);
    Bevel1->SetName("Bevel1");
    Bevel1->SetBounds(7, 96, 345, 18);
    Bevel1->SetShape(bsBottomLine);
    Bevel1->SetStyle(bsLowered);
    Label3 = MakeDialogLabel(this, "Label3", 33, 127, 37, 14, "Extract");
    Label4 = MakeDialogLabel(this, "Label4", 292, 128, 37, 14, "Cancel");

    RAR1 = new TRAR(nullptr);
    RAR1->SetName("RAR1");
    RAR1->OnProcessData = [this](TComponent* s, char* a, int b, int p) { return RAR1ProcessData(s, a, b, p); };
    RAR1->OnVolumeChange = [this](TComponent* s, char* n, int m) { return RAR1VolumeChange(s, n, m); };
    RAR1->OnExtracting = [this](TComponent* s, const RARHeaderData& h) { RAR1Extracting(s, h); };
    // Failures must reach the user: an install that lost entries is not complete.
    RAR1->OnExtract = [this](TComponent* s, const RARHeaderData& h, bool r) { RAR1Extract(s, h, r); };
    RAR1->OnError = [this](TComponent* s, int e) { RAR1Error(s, e); };
    RAR1->OnReqPassword = [this](TComponent* s, const RARHeaderData& h, std::string& p) { RAR1ReqPassword(s, h, p); };

    Label3->OnClick = [this](TObject* s) { Label3Click(s); };
    Label4->OnClick = [this](TObject* s) { Label4Click(s); };
    Label3->OnMouseMove = [this](TObject* s, TShiftState sh, int x, int y) { Label3MouseMove(s, sh, x, y); };
    Label4->OnMouseMove = [this](TObject* s, TShiftState sh, int x, int y) { Label4MouseMove(s, sh, x, y); };
    OnActivate = [this](TObject* s) { FormActivate(s); };
    OnMouseMove = [this](TObject* s, TShiftState sh, int x, int y) { FormMouseMove(s, sh, x, y); };
    DoCreate();
}

TForm5::~TForm5() { delete RAR1; }

void TForm5::FormActivate(TObject*)
{
    // While a cancelled run finishes its entry, a new activation must neither
    // offer Extract nor forget the cancel: the run would then "complete".
    if (RunActive)
        return;
    RAR1->SetArchiveName(ExeDir() + IniFileRar);
    InstallAborted = false;
    Gauge1->SetProgress(0);
    Gauge2->SetMinValue(0);
    Gauge2->SetMaxValue(StrToInt(IniTotalFiles));
    Label3->SetEnabled(true);
    Label4->SetEnabled(true);
}

void TForm5::Label3Click(TObject*)
{
    Label3->SetEnabled(false);
    Label4->SetEnabled(true);
    // A Cancel while nothing ran left Stop set; it would end this run at its first entry.
    RAR1->SetStop(false);
    RAR1->SetTargetDir(Form2->DirectoryListBox1->Directory());
    // A new run starts from nothing, whatever an earlier cancelled or failed one showed.
    Label1->SetCaption("Processing:");
    Gauge1->SetProgress(0);
    Gauge2->SetProgress(0);
    Run = TRunState{};
    bool extracted = false;
    bool loadFailed = false;
    try {
        TRunGuard guard;
        extracted = RAR1->ExtractArchive();
        Gauge2->SetProgress(Gauge2->Progress() + 1);
    } catch (const EFOpenError&) {
        MessageDlg(ShortString("Can't load file " + IniFileRar), mtWarning);
        loadFailed = true;
    }
    if (InstallAborted) {
        Close();
        return;
    }
    if (loadFailed || !extracted || Run.failures > 0) {
        if (!loadFailed) {
            // A failure the component did not name still must not pass for success.
            const int code = Run.failures > 0 ? Run.firstCode : ERAR_UNKNOWN;
            TInstallFailure failure;
            failure.entry = Run.firstEntry;
            failure.code = code;
            failure.cause = Run.failures > 0 ? Run.firstCause : "";
            failure.volume = Run.missingVolume;
            failure.beginsEarlier = Run.firstBeganEarlier;
            failure.firstVolume = RAR1->FirstVolume();
            failure.moreFailures = Run.failures - 1;
            MessageDlg(InstallFailedText(failure), mtWarning);
        }
        // Back to the destination dialog, to choose again.
        Close();
        Form2->Show();
        return;
    }
    Form2->Close();
    Close();
    MessageDlg("Install Completed!", mtInformation);
    if (IniReg != "NONE")
        ShellOpen(RegFilePath);
    ShellOpen(RAR1->TargetDir());
}

void TForm5::Label4Click(TObject*)
{
    RAR1->SetStop(true);
    InstallAborted = true;
    Close();
    // Pressing Install again would open this dialog inside the run that is still finishing.
    Form2->UpdateInstallButton();
    Form2->Show();
    Form2->SetCaption("Install Aborted by User");
}

void TForm5::RAR1Extracting(TComponent*, const RARHeaderData& eFile)
{
    const RARHeaderData copy = eFile;
    const uint64_t size = EntrySize(copy);
    Run.entry = EntryName(copy);
    Run.entryBeginsEarlier = (copy.Flags & RHDF_SPLITBEFORE) != 0;
    Run.seenEntry = true;
    Run.entryBytes = 0;
    Run.shift = GaugeShift(size);
    if (RAR1->Stop())
        return;
    Label1->SetCaption("Processing: " + Run.entry);
    Gauge1->SetMinValue(0);
    Gauge1->SetProgress(0);
    Gauge1->SetMaxValue(static_cast<int>(size >> Run.shift));
    Application->ProcessMessages();
    if (TerminationRequested())
        RAR1->SetStop(true);
}

int TForm5::RAR1ProcessData(TComponent*, char*, int BlockSize, int)
{
    if (Caption() != "Extracting")
        SetCaption("Extracting");
    Run.entryBytes += static_cast<uint32_t>(BlockSize);
    Gauge1->SetProgress(static_cast<int>(std::min<uint64_t>(Run.entryBytes >> Run.shift, INT_MAX)));
    Application->ProcessMessages();
    if (TerminationRequested()) {
        // The entry stops here and the library removes what it had written of it.
        RAR1->SetStop(true);
        return -1;
    }
    return 1;
}

int TForm5::RAR1VolumeChange(TComponent*, char* ArcName, int Mode)
{
    if (Mode == RAR_VOL_ASK) {
        // Nobody can bring the volume while we wait: give up at once and name it.
        Run.missingVolume = BaseName(ArcName ? ArcName : "");
        return 0;
    }
    Gauge2->SetProgress(Gauge2->Progress() + 1);
    return 1;
}

void TForm5::RAR1Extract(TComponent*, const RARHeaderData&, bool Result)
{
    // The entry is done; a failure comes next through OnError, still naming it.
    if (Result)
        Run.entry.clear();
}

void TForm5::RAR1Error(TComponent*, int Error)
{
    if (Run.failures++ == 0) {
        Run.firstCode = Error;
        Run.firstEntry = Run.entry;
        // The library's words name the reason only until its next call.
        Run.firstCause = TRAR::ErrorText(Error);
        Run.firstBeganEarlier = Error == ERAR_BAD_DATA && Run.entryBeginsEarlier && !Run.entry.empty();
        // Before any entry the run was at the first volume: name that file. A password is
        // the release's, not the file's.
        const bool password = Error == ERAR_BAD_PASSWORD || Error == ERAR_MISSING_PASSWORD;
        if (!Run.seenEntry && Run.missingVolume.empty() && !password)
            Run.missingVolume = BaseName(RAR1->ArchiveName());
    }
    Run.entry.clear();
    Run.entryBeginsEarlier = false;
}

void TForm5::RAR1ReqPassword(TComponent*, const RARHeaderData&, std::string& Password)
{
    // The password given for the first encrypted entry is the release's: offered again, it is
    // not asked for again.
    if (!Password.empty() || RAR1->Stop())
        return;
    std::string typed = Form6->Ask();
    Password.swap(typed);
    explicit_bzero(typed.data(), typed.capacity());
}

void TForm5::FormMouseMove(TObject*, TShiftState, int, int)
{
    Label3->Font().SetColor(clSilver);
    Label4->Font().SetColor(clSilver);
}

void TForm5::Label3MouseMove(TObject*, TShiftState, int, int) { Label3->Font().SetColor(clRed); }
void TForm5::Label4MouseMove(TObject*, TShiftState, int, int) { Label4->Font().SetColor(clRed); }
