#pragma once
// The platform's message dialogs: a kind with its icon and caption, one OK button.
#include <string>

class QWidget;

namespace platform {

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Shows text modally with the kind's icon and caption ("Warning", "Information", ...) and one OK button.
void MessageDlg(const std::string& text, TMsgDlgType kind);
// A box owned by the application, modal to all its windows, with the given caption, one OK button and no icon.
void PlainMessageBox(const std::string& text, const std::string& caption);
// The caption that a kind's dialog carries.
std::string MessageDlgCaption(TMsgDlgType kind);

} // namespace platform
