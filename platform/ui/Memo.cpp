#include "platform/ui/Memo.h"

#include "platform/core/OemText.h"
#include "platform/core/ReadFile.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace platform {

namespace {

std::string ToUtf8(const QString& s)
{
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

QString WithParagraphBreaks(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace

int TMemoLines::Count() const
{
    const QTextDocument* doc = FMemo.document();
    if (doc->isEmpty())
        return 0;
    // A final line break does not start a line of its own.
    int n = doc->blockCount();
    if (doc->lastBlock().length() <= 1)
        --n;
    return n;
}

std::string TMemoLines::Strings(int index) const
{
    if (index < 0 || index >= Count())
        throw Exception("List index out of bounds (" + std::to_string(index) + ")");
    return ToUtf8(FMemo.document()->findBlockByNumber(index).text());
}

std::string TMemoLines::Text() const
{
    QString text = FMemo.toPlainText();
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return ToUtf8(text);
}

void TMemoLines::SetText(const std::string& bytes) { FMemo.SetText(bytes); }

void TMemoLines::Add(const std::string& bytes)
{
    QTextCursor c(FMemo.document());
    c.movePosition(QTextCursor::End);
    if (!FMemo.document()->isEmpty() && !c.block().text().isEmpty())
        c.insertBlock();
    c.insertText(WithParagraphBreaks(FMemo.Decode(bytes)));
}

void TMemoLines::Clear() { FMemo.Clear(); }

void TMemoLines::LoadFromFile(const std::string& path)
{
    std::string bytes;
    try {
        bytes = ReadWholeFile(path, TMemo::Capacity);
    } catch (const EFileTooLarge&) {
        throw Exception("Text exceeds memo capacity");
    }
    FMemo.SetText(bytes);
}

TMemo::TMemo(QWidget* parent) : QTextEdit(parent), FLines(*this)
{
    setAcceptRichText(false);
    setUndoRedoEnabled(true);
    document()->setDocumentMargin(2);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    FFont.SetColor(clWindowText);
    FFont.OnChange = [this] {
        ApplyFont();
        ApplyColors();
    };
    SetScrollBars(ssNone);
    ApplyFont();
    ApplyColors();
}

QString TMemo::Decode(const std::string& bytes) const
{
    // The OEM font draws the bytes as its own glyphs, whatever character set is asked for.
    if (FFont.Name() == "Terminal" || FFont.Charset() == OEM_CHARSET) {
        const std::string utf8 = OemTextToUtf8(bytes);
        return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    }
    return FFont.Decode(bytes);
}

void TMemo::Clear()
{
    clear();
    ApplyLineHeight();
}

void TMemo::SetText(const std::string& bytes)
{
    setPlainText(WithParagraphBreaks(Decode(bytes)));
    ApplyLineHeight();
}

void TMemo::SetColor(TColor c)
{
    FColor = c;
    ApplyColors();
}

void TMemo::SetScrollBars(TScrollStyle s)
{
    FScrollBars = s;
    setVerticalScrollBarPolicy(s == ssVertical || s == ssBoth ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(s == ssHorizontal || s == ssBoth ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void TMemo::SetWordWrap(bool v)
{
    FWordWrap = v;
    setLineWrapMode(v ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
}

void TMemo::ApplyFont()
{
    const QFont f = FFont.ToQFont();
    setFont(f);
    document()->setDefaultFont(f);
    const QFontMetricsF fm(f);
    setTabStopDistance(8 * fm.averageCharWidth());
    ApplyLineHeight();
}

void TMemo::ApplyColors()
{
    QPalette pal = palette();
    pal.setColor(QPalette::Base, ToQColor(FColor));
    pal.setColor(QPalette::Text, ToQColor(FFont.Color()));
    setPalette(pal);
}

void TMemo::ApplyLineHeight()
{
    // Every line exactly one cell high: no leading between rows of block characters.
    // New lines typed by the user inherit the format of the line they split.
    const int cell = QFontMetrics(document()->defaultFont()).height();
    QTextCursor c(document());
    c.select(QTextCursor::Document);
    QTextBlockFormat fmt;
    fmt.setLineHeight(cell, QTextBlockFormat::FixedHeight);
    fmt.setTopMargin(0);
    fmt.setBottomMargin(0);
    const bool modified = document()->isModified();
    c.mergeBlockFormat(fmt);
    document()->setModified(modified);
    // Formatting the loaded text is not an edit the user can undo.
    document()->clearUndoRedoStacks();
}

bool TMemo::viewportEvent(QEvent* e)
{
    // Only the text area is the viewport: presses on the scroll bars never arrive here.
    const bool handled = QTextEdit::viewportEvent(e);
    if (e->type() == QEvent::MouseButtonPress) {
        if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
            FPressedInside = true;
    } else if (e->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::LeftButton) {
            const bool click = FPressedInside && viewport()->rect().contains(me->position().toPoint());
            FPressedInside = false;
            if (click && OnClick)
                OnClick(this);
        }
    }
    return handled;
}

} // namespace platform
