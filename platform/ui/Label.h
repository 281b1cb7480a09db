#pragma once
// A text label: a byte caption shown in its font's character set, with a
// transparent background, auto-size, word wrap and alignment. A disabled label
// is drawn greyed. Used as a button where a window gives it a click handler.
// In the OEM font ("Terminal") it draws a bitmap font cell by cell (CellFont.h).
#include "platform/ui/Control.h"

#include <string>

namespace platform {

enum TLabelAlignment { laLeftJustify, laRightJustify, laCenter };

class TLabel : public TControl {
    Q_OBJECT
public:
    explicit TLabel(QWidget* parent);

    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& caption);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool v);
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool v);
    TLabelAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TLabelAlignment a);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool v);

    // The caption as it is drawn, decoded from its bytes.
    QString DisplayText() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void FontChanged() override;

private:
    void AdjustBounds();
    void PaintCells(QPainter& p, const class TCellFont& cells);
    int TextFlags() const;

    std::string FCaption;
    bool FAutoSize = true;
    bool FWordWrap = false;
    TLabelAlignment FAlignment = laLeftJustify;
    bool FTransparent = false;
};

} // namespace platform
