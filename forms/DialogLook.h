#pragma once
// The look the three dialogs share: a black fixed frame without title-bar
// buttons, centred on the screen, and labels in bold Arial -11 silver.
#include "platform/ui/Edit.h"
#include "platform/ui/Form.h"
#include "platform/ui/Label.h"

#include <string>

void SetDialogFrame(platform::TForm& form, const char* name, const std::string& caption);
// The dialogs' label font: "Arial", height -11, bold, silver, ANSI character set.
void UseDialogLabelFont(platform::TFont& font);
// A transparent label in the dialogs' label font, sized to its caption.
platform::TLabel* MakeDialogLabel(platform::TForm* parent, const char* name, int left, int top, int width, int height,
                                  const char* caption);

// The parts of a one-line prompt: the prompt, the edit box below it and a Cancel button.
struct TPromptParts {
    platform::TLabel* Prompt; // "Label1"
    platform::TEdit* Edit;    // "Edit1"
    platform::TLabel* Cancel; // "Label2"
};
// Lays out a prompt dialog of 338 by 81 (its frame set by SetDialogFrame): the prompt over an edit
// box in the labels' font on black, and Cancel at the bottom right.
TPromptParts MakePromptLayout(platform::TForm& form, const char* prompt);
