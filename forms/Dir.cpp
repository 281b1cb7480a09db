#include "forms/Dir.h"

using namespace platform;

TForm3* Form3 = nullptr;

TForm3::TForm3(QWidget* parent) : TForm(parent)
{
    setObjectName(QStringLiteral("Form3"));
    SetCaption("Create a Directory");
    SetBorderStyle(bsSingle);
    SetPosition(poScreenCenter);
    SetClientSize(300, 200);
    DoCreate();
}
