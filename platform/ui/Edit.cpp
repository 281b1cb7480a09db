#include "platform/ui/Edit.h"

#include <QKeyEvent>
#include <QPalette>

namespace platform {

TEdit::TEdit(QWidget* parent) : QLineEdit(parent), TUiObject(this)
{
    FFont.OnChange = [this] { ApplyLook(); };
    setFocusPolicy(Qt::StrongFocus);
    ApplyLook();
}

void TEdit::SetColor(TColor c)
{
    FColor = c;
    ApplyLook();
}

void TEdit::ApplyLook()
{
    setFont(FFont.ToQFont());
    QPalette pal = palette();
    const QColor text = ToQColor(FFont.Color());
    pal.setColor(QPalette::Base, ToQColor(FColor));
    pal.setColor(QPalette::Text, text);
    // The caret and selection stay readable on a dark background.
    pal.setColor(QPalette::Highlight, text);
    pal.setColor(QPalette::HighlightedText, ToQColor(FColor));
    setPalette(pal);
}

std::string TEdit::Text() const { return text().toStdString(); }

void TEdit::SetText(const std::string& text) { setText(FFont.Decode(text)); }

void TEdit::SetPasswordChar(char c)
{
    // The style draws its own mask character; the asked one only decides whether there is one.
    setEchoMode(c ? QLineEdit::Password : QLineEdit::Normal);
}

void TEdit::keyPressEvent(QKeyEvent* e)
{
    if (OnKeyPress) {
        const QString t = e->text();
        char key = 0;
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
            key = 13;
        else if (e->key() == Qt::Key_Escape)
            key = 27;
        else if (e->key() == Qt::Key_Backspace)
            key = 8;
        else if (t.size() == 1 && t[0].unicode() >= 32 && t[0].unicode() < 127)
            key = static_cast<char>(t[0].unicode());
        else if (!t.isEmpty() && !(e->modifiers() & Qt::ControlModifier))
            key = '?'; // outside ASCII: reported, but the edit box inserts the real character
        if (key != 0) {
            OnKeyPress(this, key);
            if (key == 0) {
                e->accept();
                return;
            }
        }
    }
    QLineEdit::keyPressEvent(e);
}

} // namespace platform
