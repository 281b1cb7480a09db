// A window written against the toolkit's object model instead of the platform's. A QObject named
/* in a comment, or in the caption below, is no breach. */
#include "platform/ui/Form.h"

// clang-format off
class TForm9 : public platform::TForm {
    Q_OBJECT // breach
public:
    explicit TForm9(QWidget* parent = nullptr); // breach
    void Label1Click(QObject* Sender);          // breach
    const char* Caption = "QVZ: a QWidget";
    char Key = 'Q';
};
// clang-format on
