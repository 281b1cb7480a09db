#pragma once
// The destination dialog: drive, directory and free space.
#include "platform/ui/Form.h"

class TForm2 : public platform::TForm {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);
};

extern TForm2* Form2;
