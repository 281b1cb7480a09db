#include "platform/ui/Dialogs.h"

#include "platform/core/Charset.h"

#include <QMessageBox>

namespace platform {

namespace {

QString FromBytes(const std::string& s)
{
    const std::string utf8 = AnsiTextToUtf8(s);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

void ShowBox(QMessageBox::Icon icon, const std::string& caption, const std::string& text)
{
    QMessageBox box(icon, FromBytes(caption), FromBytes(text), QMessageBox::Ok);
    // Texts carry names from archives and settings: never let them be read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.setObjectName(QStringLiteral("MessageDlg"));
    box.exec();
}

} // namespace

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
    QMessageBox::Icon icon = kind == mtWarning       ? QMessageBox::Warning
                             : kind == mtError       ? QMessageBox::Critical
                             : kind == mtInformation ? QMessageBox::Information
                             : kind == mtConfirmation ? QMessageBox::Question
                                                      : QMessageBox::NoIcon;
    ShowBox(icon, MessageDlgCaption(kind), text);
}

void PlainMessageBox(const std::string& text, const std::string& caption)
{
    ShowBox(QMessageBox::NoIcon, caption, text);
}

} // namespace platform
