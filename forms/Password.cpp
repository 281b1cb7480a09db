#include "forms/Password.h"

#include "forms/DialogLook.h"

#include <cstring>

using namespace platform;

TForm6* Form6 = nullptr;

TForm6::TForm6(TForm* AOwner) : TForm(AOwner)
{
    SetDialogFrame(*this, "Form6", "Enter the Password");
    const TPromptParts parts = MakePromptLayout(*this, "Enter the Password and Press Enter Key:");
    Label1 = parts.Prompt;
    Edit1 = parts.Edit;
    Label2 = parts.Cancel;
    Edit1->SetPasswordChar('*');

    OnActivate = [this](TObject* s) { FormActivate(s); };
    OnMouseMove = [this](TObject* s, TShiftState sh, int x, int y) { FormMouseMove(s, sh, x, y); };
    Edit1->OnKeyPress = [this](TObject* s, char& key) { Edit1KeyPress(s, key); };
    Label2->OnClick = [this](TObject* s) { Label2Click(s); };
    Label2->OnMouseMove = [this](TObject* s, TShiftState sh, int x, int y) { Label2MouseMove(s, sh, x, y); };
    DoCreate();
}

void TForm6::FormActivate(TObject*) { Edit1->SetFocus(); }

void TForm6::Edit1KeyPress(TObject*, char& Key)
{
    if (Key != 13)
        return;
    Key = 0;
    FAnswer = Edit1->Text();
    Edit1->Clear();
    Close();
}

void TForm6::Label2Click(TObject*)
{
    FAnswer.clear();
    Edit1->Clear();
    Close();
}

std::string TForm6::Ask()
{
    FAnswer.clear();
    Edit1->Clear();
    ShowModal();
    std::string answer = FAnswer;
    // The copy kept here is wiped; the caller's goes with the run.
    explicit_bzero(FAnswer.data(), FAnswer.capacity());
    FAnswer.clear();
    return answer;
}

void TForm6::Label2MouseMove(TObject*, TShiftState, int, int) { Label2->Font().SetColor(clRed); }
void TForm6::FormMouseMove(TObject*, TShiftState, int, int) { Label2->Font().SetColor(clSilver); }
