#include "forms/Select.h"

using namespace platform;

TForm2* Form2 = nullptr;

TForm2::TForm2(QWidget* parent) : TForm(parent)
{
    setObjectName(QStringLiteral("Form2"));
    SetCaption("Select a Directory");
    SetBorderStyle(bsSingle);
    SetPosition(poScreenCenter);
    SetClientSize(300, 200);
    DoCreate();
}
