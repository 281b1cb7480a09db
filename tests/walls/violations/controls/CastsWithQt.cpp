// A control that reaches past the platform for the toolkit's casts, names and flags.
#include "controls/ScrollText.h"

void Highlight(platform::TObject* Sender)
{
    if (auto* label = qobject_cast<platform::TLabel*>(Sender))  // breach
        label->SetName(QStringLiteral("Label1").toStdString()); // breach
    int flags = Qt::AlignLeft;                                  // breach
}
