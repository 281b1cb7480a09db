#pragma once
// The extraction dialog.
#include "platform/ui/Form.h"

class TForm5 : public platform::TForm {
    Q_OBJECT
public:
    explicit TForm5(QWidget* parent = nullptr);
};

extern TForm5* Form5;
