#include "platform/ui/Memo.h"

#include "platform/core/ReadFile.h"
#include "platform/ui/CellFont.h"
#include "platform/ui/DevicePixels.h"
#include "platform/ui/ToolkitText.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>
#include <cmath>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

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

TMemo::TMemo(QWidget* parent) : QTextEdit(parent), TUiObject(this), FLines(*this)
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
    FCaretBlink.setInterval(std::max(100, QApplication::cursorFlashTime() / 2));
    connect(&FCaretBlink, &QTimer::timeout, this, [this] {
        FCaretOn = !FCaretOn;
        // The layout's caret rectangle is its font's, not the cell's: a line above and below.
        viewport()->update(cursorRect().adjusted(-8, -int(FLineHeight) - 4, 8, int(FLineHeight) + 4));
    });
    connect(this, &QTextEdit::cursorPositionChanged, this, [this] {
        FCaretOn = true;
        if (FCells)
            viewport()->update();
    });
}

QString TMemo::Decode(const std::string& bytes) const
{
    // The OEM font draws the bytes as its own glyphs, whatever character set is asked for.
    if (FFont.Name() == "Terminal" || FFont.Charset() == OEM_CHARSET)
        return OemTextToQString(bytes);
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

void TMemo::SetAlign(TAlign v)
{
    if (v == FAlign)
        return;
    FAlign = v;
    QWidget* parent = parentWidget();
    if (!parent)
        return;
    // A layout of the parent's that holds this box alone keeps it at the client area's size.
    if (v == alClient) {
        auto* layout = parent->layout() ? parent->layout() : new QVBoxLayout(parent);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(this);
    } else if (QLayout* layout = parent->layout()) {
        layout->removeWidget(this);
    }
}

void TMemo::SetColor(TColor c)
{
    FColor = c;
    ApplyColors();
}

void TMemo::SetScrollBars(TScrollStyle s)
{
    setVerticalScrollBarPolicy(s == ssVertical || s == ssBoth ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(s == ssHorizontal || s == ssBoth ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void TMemo::SetWordWrap(bool v) { setLineWrapMode(v ? QTextEdit::WidgetWidth : QTextEdit::NoWrap); }

void TMemo::ApplyFont()
{
    QFont f = FFont.ToQFont();
    FCells = TCellFont::For(FFont);
    if (FCells) {
        // Laid out on the grid the cells are drawn on: each character one cell wide, each line
        // one cell high, a cell being a whole multiple of the font's pixels on this screen.
        FCellScale = devicePixelRatioF();
        const double k = TCellFont::GlyphScale(FCellScale);
        const QSizeF cell = QSizeF(FCells->Cell()) * (k / FCellScale);
        f = FCells->Font();
        const qreal advance = QFontMetricsF(f, viewport()).horizontalAdvance(QLatin1Char('M'));
        f.setLetterSpacing(QFont::AbsoluteSpacing, cell.width() - advance);
        FLineHeight = cell.height();
        setCursorWidth(0);
        setFont(f);
        document()->setDefaultFont(f);
        setTabStopDistance(8 * cell.width());
    } else {
        setCursorWidth(1);
        setFont(f);
        document()->setDefaultFont(f);
        FLineHeight = QFontMetrics(f).height();
        setTabStopDistance(8 * QFontMetricsF(f).averageCharWidth());
    }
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
    const qreal cell = FLineHeight;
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

void TMemo::focusInEvent(QFocusEvent* e)
{
    QTextEdit::focusInEvent(e);
    FCaretOn = true;
    FCaretBlink.start();
}

void TMemo::focusOutEvent(QFocusEvent* e)
{
    QTextEdit::focusOutEvent(e);
    FCaretBlink.stop();
    viewport()->update();
}

void TMemo::paintEvent(QPaintEvent* e)
{
    if (!FCells) {
        QTextEdit::paintEvent(e);
        return;
    }
    // Moved to a screen of another scale: lay the text out on that screen's grid.
    if (devicePixelRatioF() != FCellScale)
        ApplyFont();
    PaintCells(e);
}

void TMemo::PaintCells(QPaintEvent* e)
{
    const QPoint scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const QTextCursor cursor = textCursor();
    // The viewport has filled the background; the cells draw the text, the selection and the caret.
    QPainter p(viewport());
    p.setClipRect(e->rect());
    const double scale = BeginDevicePixels(p, *viewport());
    const int k = TCellFont::GlyphScale(scale);
    const QSize cell = FCells->Cell() * k;
    const qreal cellWidth = cell.width() / scale;
    const QColor ink = ToQColor(FFont.Color());
    const QColor selectedInk = palette().color(QPalette::HighlightedText);
    const QColor selectedBack = palette().color(QPalette::Highlight);
    const int selStart = cursor.selectionStart(), selEnd = cursor.selectionEnd();
    const bool caret = hasFocus() && FCaretOn && !isReadOnly();
    auto* layout = document()->documentLayout();
    const QRectF exposed = QRectF(e->rect().translated(scroll));

    // From the block at the top of the exposed area (one before it, for a line cut by the edge).
    QTextBlock first = cursorForPosition(e->rect().topLeft()).block();
    if (first.previous().isValid())
        first = first.previous();
    for (QTextBlock b = first; b.isValid(); b = b.next()) {
        const QRectF box = layout->blockBoundingRect(b);
        if (box.bottom() < exposed.top())
            continue;
        if (box.top() > exposed.bottom())
            break;
        const QTextLayout* lines = b.layout();
        const QString text = b.text();
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            // Each line one cell below the last: the layout shifts a fixed-height line by its
            // font's ascent, which is not the cell's.
            const QPointF at = box.topLeft() + QPointF(line.x(), i * FLineHeight) - QPointF(scroll);
            const QPoint origin(int(std::lround(at.x() * scale)), int(std::lround(at.y() * scale)));
            // Where a character starts, in whole cells: tabs and stray widths land on the grid.
            auto cellOf = [&](int pos) { return int(std::lround((line.cursorToX(pos) - line.x()) / cellWidth)); };
            const int end = line.textStart() + line.textLength();
            for (int j = line.textStart(); j < end; ++j) {
                char32_t c = text[j].unicode();
                const int first = j;
                if (text[j].isHighSurrogate() && j + 1 < end && text[j + 1].isLowSurrogate()) {
                    c = QChar::surrogateToUcs4(text[j], text[j + 1]);
                    ++j;
                }
                const int pos = b.position() + first;
                const bool selected = pos >= selStart && pos < selEnd;
                const QPoint corner = origin + QPoint(cellOf(first) * cell.width(), 0);
                if (selected) {
                    const int span = std::max(1, cellOf(j + 1) - cellOf(first));
                    p.fillRect(QRect(corner, QSize(span * cell.width(), cell.height())), selectedBack);
                }
                if (c > U' ')
                    FCells->DrawLine(p, corner, QString::fromUcs4(&c, 1), k, selected ? selectedInk : ink);
            }
            if (caret && b == cursor.block()) {
                const int pos = cursor.positionInBlock();
                if (pos >= line.textStart() && (pos < end || (pos == end && i == lines->lineCount() - 1)))
                    p.fillRect(QRect(origin + QPoint(cellOf(pos) * cell.width(), 0), QSize(k, cell.height())), ink);
            }
        }
    }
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
