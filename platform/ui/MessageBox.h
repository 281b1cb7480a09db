#pragma once
// The message box that the platform's dialogs and its error reports share (inside the platform only).
#include <QMessageBox>

#include <string>

namespace platform {

// Shows caption and text (settings' and archives' texts, as an ANSI label shows them) as plain
// text, modal to all the application's windows, until its one OK button is pressed. The object
// name tells tests which kind of box is up.
void ExecMessageBox(QMessageBox::Icon icon, const std::string& caption, const std::string& text,
                    const QString& objectName);

} // namespace platform
