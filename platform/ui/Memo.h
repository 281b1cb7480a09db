#pragma once
// A multi-line text box. Its text is set from bytes, shown in its font's
// character set ("Terminal", the OEM font, shows code page 437 or UTF-8 as
// NFO files need), and edited freely by the user; nothing is written back.
// Lines of a fixed-pitch font follow each other at exactly the font's cell
// height, so block characters touch from one line to the next. In the OEM
// font ("Terminal") the text is drawn cell by cell from a bitmap font at a
// whole multiple of its size (CellFont.h); the box lays out and edits it as usual.
#include "platform/core/ReadFile.h"
#include "platform/ui/Control.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/UiObject.h"

#include <QTextEdit>
#include <QTimer>
#include <cstddef>
#include <string>

namespace platform {

enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

class TMemo;

// The memo's text as lines. Reading gives the text as shown, in UTF-8.
class TMemoLines {
public:
    explicit TMemoLines(TMemo& memo) : FMemo(memo) {}
    int Count() const;
    std::string Strings(int index) const;
    std::string operator[](int index) const { return Strings(index); }
    // The text as shown, with CR LF line breaks.
    std::string Text() const;
    // Line breaks CR LF, a lone CR or a lone LF all start a new line.
    void SetText(const std::string& bytes);
    void Add(const std::string& bytes);
    void Clear();
    // Reads the whole file (ReadWholeFile) and makes it the text; the box is left
    // untouched when reading fails. Larger than the box holds: "Text exceeds memo capacity".
    void LoadFromFile(const std::string& path);

private:
    TMemo& FMemo;
};

class TMemo : public QTextEdit, public TUiObject {
    Q_OBJECT
public:
    explicit TMemo(QWidget* parent);

    // The most bytes the box takes from a file: laying out text costs about half a
    // second per MiB, so a file named by mistake is refused rather than freezing the window.
    static constexpr size_t Capacity = platform::MemoCapacity;

    TMemoLines& Lines() { return FLines; }
    void Clear();
    void SetText(const std::string& bytes);
    std::string Text() const { return FLines.Text(); }

    void SetBounds(int left, int top, int width, int height) { setGeometry(left, top, width, height); }
    TColor Color() const { return FColor; }
    void SetColor(TColor c);
    TFont& Font() { return FFont; }
    void SetScrollBars(TScrollStyle s);
    void SetWordWrap(bool v);
    bool ReadOnly() const { return isReadOnly(); }
    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign v);
    void SetReadOnly(bool v) { setReadOnly(v); }
    void SetFocus() { setFocus(); }

    // The bytes as this box shows them.
    QString Decode(const std::string& bytes) const;

    // A left press and release inside the text area (not on a scroll bar).
    TNotifyEvent OnClick;

protected:
    bool viewportEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    TAlign FAlign = alNone;
    void PaintCells(QPaintEvent* e);
    void ApplyFont();
    void ApplyColors();
    void ApplyLineHeight();

    TMemoLines FLines;
    TFont FFont;
    TColor FColor = clWindow;
    bool FPressedInside = false;
    bool FApplyingLineHeight = false;
    // Drawing through a bitmap font: the font, the screen scale it was laid out for, the
    // line height in logical pixels, and the caret, which this box blinks itself.
    const class TCellFont* FCells = nullptr;
    double FCellScale = 0;
    qreal FLineHeight = 0;
    QTimer FCaretBlink;
    bool FCaretOn = true;
};

} // namespace platform
