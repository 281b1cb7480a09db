/*
 * Gives a form and its labels one shared look, so a dialog adds only its own texts, sizes and
 * handlers. SetDialogFrame dresses the form itself; MakePromptLayout then fills it, using
 * MakeDialogLabel for both labels and UseDialogLabelFont for the edit box. The returned parts are
 * plain pointers, through which the caller attaches its events.
 */
#include "forms/DialogLook.h"

using namespace platform;

void SetDialogFrame(TForm& form, const char* name, const std::string& caption)
{
    form.SetName(name);
    form.SetCaption(caption);
    form.SetBorderStyle(bsSingle);
    form.SetBorderIcons(0);
    form.SetPosition(poScreenCenter);
    form.SetColor(clBlack);
    form.Font().SetName("MS Sans Serif");
    form.Font().SetHeight(-11);
}

void UseDialogLabelFont(TFont& font)
{
    font.SetName("Arial");
    font.SetHeight(-11);
    font.SetStyle(fsBold);
    font.SetColor(clSilver);
    font.SetCharset(ANSI_CHARSET);
}

TLabel* MakeDialogLabel(TForm* parent, const char* name, int left, int top, int width, int height, const char* caption)
{
    auto* label = new TLabel(parent);
    label->SetName(name);
    // Auto-size stays off while the given bounds are set and goes on last, when font and caption
    // are final and the label can fit them.
    label->SetAutoSize(false);
    label->SetBounds(left, top, width, height);
    label->SetTransparent(true);
    UseDialogLabelFont(label->Font());
    label->SetCaption(caption);
    label->SetAutoSize(true);
    return label;
}

TPromptParts MakePromptLayout(TForm& form, const char* prompt)
{
    form.SetClientSize(338, 81);
    TPromptParts parts;
    parts.Prompt = MakeDialogLabel(&form, "Label1", 16, 14, 240, 14, prompt);
    parts.Edit = new TEdit(&form);
    parts.Edit->SetName("Edit1");
    UseDialogLabelFont(parts.Edit->Font());
    parts.Edit->SetColor(clBlack);
    parts.Edit->SetBounds(16, 32, 305, 22);
    // A label serves as the button, so it does nothing until the caller gives it a click handler.
    parts.Cancel = MakeDialogLabel(&form, "Label2", 275, 59, 37, 14, "Cancel");
    return parts;
}
