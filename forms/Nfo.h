#pragma once
// The NFO viewer.
#include "platform/ui/Form.h"

class TForm4 : public platform::TForm {
    Q_OBJECT
public:
    explicit TForm4(QWidget* parent = nullptr);
};

extern TForm4* Form4;
