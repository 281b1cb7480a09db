#pragma once
// A bevel: a lowered or raised box, frame or single line drawn in the button
// shadow and highlight colours. It takes no mouse input of its own.
#include "platform/ui/Control.h"

namespace platform {

enum TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
enum TBevelStyle { bsLowered, bsRaised };

class TBevel : public TControl {
    Q_OBJECT
public:
    explicit TBevel(QWidget* parent);

    TBevelShape Shape() const { return FShape; }
    void SetShape(TBevelShape shape);
    void SetStyle(TBevelStyle style);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    TBevelShape FShape = bsBox;
    TBevelStyle FStyle = bsLowered;
};

} // namespace platform
