#include "platform/ui/MessageBox.h"

#include "platform/ui/ToolkitText.h"

namespace platform {

void ExecMessageBox(QMessageBox::Icon icon, const std::string& caption, const std::string& text,
                    const QString& objectName)
{
    QMessageBox box(icon, AnsiTextToQString(caption), AnsiTextToQString(text), QMessageBox::Ok);
    // Texts carry names from archives and settings: never let them be read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.setObjectName(objectName);
    box.exec();
}

} // namespace platform
