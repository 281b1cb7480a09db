/*
 * Asks for a directory name and, on Enter, creates it, opens it in Form2's directory list and goes
 * back to Form2. The constructor lays out the prompt first, because the handlers are attached to
 * the controls it returns. Each activation puts IniDir back into the edit box, and Cancel returns
 * to Form2 without creating anything.
 */
#include "forms/Dir.h"

#include "app/Settings.h"
#include "forms/DialogLook.h"
#include "forms/Select.h"
#include "platform/core/FileSystem.h"
#include "platform/ui/Dialogs.h"

using namespace platform;

TForm3* Form3 = nullptr;

TForm3::TForm3(TForm* AOwner) : TForm(AOwner)
{
    SetDialogFrame(*this, "Form3", "Create a Directory");
    const TPromptParts parts = MakePromptLayout(*this, "Choose a Name and Press Enter Key:");
    Label1 = parts.Prompt;
    Edit1 = parts.Edit;
    Label2 = parts.Cancel;

    OnActivate = [this](TObject* s) { FormActivate(s); };
    OnMouseMove = [this](TObject* s, TShiftState sh, int x, int y) { FormMouseMove(s, sh, x, y); };
    Edit1->OnKeyPress = [this](TObject* s, char& key) { Edit1KeyPress(s, key); };
    Label2->OnClick = [this](TObject* s) { Label2Click(s); };
    Label2->OnMouseMove = [this](TObject* s, TShiftState sh, int x, int y) { Label2MouseMove(s, sh, x, y); };
    DoCreate();
}

void TForm3::FormActivate(TObject*) { Edit1->SetText(IniDir); }

void TForm3::Edit1KeyPress(TObject*, char& Key)
{
    // 13 is the carriage return that Enter sends; other keys pass through untouched.
    if (Key != 13)
        return;
    SelectNext(); // the edit box is the only stop, so it keeps the focus
    // Zero swallows the key, so the edit box does not handle Enter as well.
    Key = 0;
    const std::string name = Edit1->Text();
    // A name already taken leaves the dialog open with its text intact, ready to be edited.
    if (DirectoryExists(name)) {
        MessageDlg("The " + name + " Directory already exists, please choose another name!", mtWarning);
        return;
    }
    CreateDir(name);
    // A '/' join: at the root "/" it doubles the separator, which opens the same folder.
    Form2->DirectoryListBox1->SetDirectory(Form2->DirectoryListBox1->Directory() + "/" + name);
    Close();
    Form2->Show();
}

void TForm3::Label2Click(TObject*)
{
    Close();
    Form2->Show();
}

void TForm3::Label2MouseMove(TObject*, TShiftState, int, int) { Label2->Font().SetColor(clRed); }
// The form sees the pointer once it has left the label, which ends the red highlight.
void TForm3::FormMouseMove(TObject*, TShiftState, int, int) { Label2->Font().SetColor(clSilver); }
