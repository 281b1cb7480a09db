#include "forms/Nfo.h"

#include "app/Settings.h"
#include "platform/core/Charset.h"
#include "platform/core/Errors.h"
#include "platform/core/ExeDir.h"

using namespace platform;

TForm4* Form4 = nullptr;

std::string CantLoadFileText(const std::string& name) { return ShortString("Can't load file " + name); }

TForm4::TForm4(TForm* AOwner) : TForm(AOwner)
{
    SetName("Form4");
    SetCaption("NFO...");
    SetBorderStyle(bsSingle);
    SetBorderIcons(biSystemMenu);
    SetPosition(poScreenCenter);
    SetColor(clBtnFace);
    Font().SetName("Terminal");
    Font().SetHeight(-11);
    Font().SetColor(clWindowText);
    Font().SetCharset(OEM_CHARSET);
    SetClientSize(530, 450);

    Memo1 = new TMemo(this);
    Memo1->SetName("Memo1");
    Memo1->SetColor(clBlack);
    Memo1->Font().SetName("Terminal");
    Memo1->Font().SetHeight(-11);
    Memo1->Font().SetColor(clSilver);
    Memo1->Font().SetStyle(0);
    Memo1->Font().SetCharset(DEFAULT_CHARSET);
    Memo1->SetScrollBars(ssVertical);
    Memo1->SetWordWrap(true);
    Memo1->SetReadOnly(false);
    Memo1->SetAlign(alClient);
    Memo1->SetFocus();

    OnActivate = [this](TObject* s) { FormActivate(s); };
    Memo1->OnClick = [this](TObject* s) { Memo1Click(s); };

    DoCreate();
}

void TForm4::FormActivate(TObject*)
{
    const std::string path = ExeDir() + IniNfo;
    Memo1->Clear();
    try {
        Memo1->Lines().LoadFromFile(path);
        SetCaption(IniNfo);
    } catch (const EFOpenError&) {
        Memo1->SetText(CantLoadFileText(IniNfo));
    }
}

void TForm4::Memo1Click(TObject*) { Close(); }
