#include "platform/ui/Dialogs.h"

#include "platform/ui/MessageBox.h"

namespace platform {

std::string MessageDlgCaption(TMsgDlgType kind)
{
    switch (kind) {
    case mtWarning: return "Warning";
    case mtError: return "Error";
    case mtInformation: return "Information";
    case mtConfirmation: return "Confirm";
    default: return "";
    }
}

void MessageDlg(const std::string& text, TMsgDlgType kind)
{
    QMessageBox::Icon icon = kind == mtWarning        ? QMessageBox::Warning
                             : kind == mtError        ? QMessageBox::Critical
                             : kind == mtInformation  ? QMessageBox::Information
                             : kind == mtConfirmation ? QMessageBox::Question
                                                      : QMessageBox::NoIcon;
    ExecMessageBox(icon, MessageDlgCaption(kind), text, QStringLiteral("MessageDlg"));
}

void PlainMessageBox(const std::string& text, const std::string& caption)
{
    ExecMessageBox(QMessageBox::NoIcon, caption, text, QStringLiteral("MessageDlg"));
}

} // namespace platform
