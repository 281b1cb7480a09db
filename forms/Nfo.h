#pragma once
// The NFO viewer: the release's NFO text, read afresh each time the window is shown.
#include "platform/ui/Form.h"
#include "platform/ui/Memo.h"

#include <string>

class TForm4 : public platform::TForm {
public:
    explicit TForm4(platform::TForm* AOwner = nullptr);

    platform::TMemo* Memo1;

    void FormActivate(platform::TObject* Sender);
    void Memo1Click(platform::TObject* Sender);
};

// "Can't load file " and the name, cut after its 255th character.
std::string CantLoadFileText(const std::string& name);

extern TForm4* Form4;
