#include "forms/Extract.h"

using namespace platform;

TForm5* Form5 = nullptr;

TForm5::TForm5(QWidget* parent) : TForm(parent)
{
    setObjectName(QStringLiteral("Form5"));
    SetCaption("Prepare to Install");
    SetBorderStyle(bsSingle);
    SetPosition(poScreenCenter);
    SetClientSize(300, 200);
    DoCreate();
}
