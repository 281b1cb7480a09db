#pragma once
// The new-directory dialog.
#include "platform/ui/Form.h"

class TForm3 : public platform::TForm {
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent = nullptr);
};

extern TForm3* Form3;
