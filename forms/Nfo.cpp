#include "forms/Nfo.h"

using namespace platform;

TForm4* Form4 = nullptr;

TForm4::TForm4(QWidget* parent) : TForm(parent)
{
    setObjectName(QStringLiteral("Form4"));
    SetCaption("NFO...");
    SetBorderStyle(bsSingle);
    SetPosition(poScreenCenter);
    SetClientSize(300, 200);
    DoCreate();
}
