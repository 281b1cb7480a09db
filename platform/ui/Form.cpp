#include "platform/ui/Form.h"

#include "platform/ui/Application.h"
#include "platform/ui/ToolkitText.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>

namespace platform {

namespace {
TForm* gActiveForm = nullptr;
}

TForm* TForm::ActiveForm() { return gActiveForm; }

TForm::TForm(QWidget* parent) : TWidget(parent, Qt::Window)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_DeleteOnClose, false);
    ApplyWindowFlags();
    if (Application)
        Application->AddForm(this);
}

TForm::~TForm()
{
    if (gActiveForm == this)
        gActiveForm = nullptr;
}

void TForm::DoCreate()
{
    if (OnCreate)
        OnCreate(this);
}

void TForm::SetCaption(const std::string& caption)
{
    FCaption = caption;
    setWindowTitle(AnsiTextToQString(caption));
}

void TForm::SetClientSize(int w, int h)
{
    // A centred form whose controls change its size once it is up (texts set on activation)
    // stays centred, unless someone moved it meanwhile.
    const bool recentre = isVisible() && FPosition == poScreenCenter && FCentredAt && *FCentredAt == pos();
    FDesignedSize = QSize(w, h);
    if (FBorderStyle == bsSingle || FBorderStyle == bsDialog || FBorderStyle == bsNone)
        setFixedSize(w, h);
    else
        resize(w, h);
    if (recentre)
        CentreOnScreen();
}

bool TForm::BeginSystemMove()
{
    if (QGuiApplication::platformName() != QLatin1String("wayland"))
        return false;
    QWindow* w = windowHandle();
    return w && w->startSystemMove();
}

void TForm::SetBorderStyle(TFormBorderStyle style)
{
    FBorderStyle = style;
    ApplyWindowFlags();
    if (style != bsSizeable)
        setFixedSize(size());
}

void TForm::SetBorderIcons(unsigned icons)
{
    FBorderIcons = icons;
    ApplyWindowFlags();
}

void TForm::ApplyWindowFlags()
{
    const bool wasVisible = isVisible();
    // A fixed frame offers no minimise or maximise: it is typed as a dialog, transient for the
    // main window (see BelongToMainForm), which window managers neither maximise nor strand
    // on its own; one that still offers to minimise it takes the main window along.
    Qt::WindowFlags flags = IsFixedDialog() ? Qt::Dialog : Qt::Window;
    if (FBorderStyle == bsNone) {
        flags |= Qt::FramelessWindowHint;
    } else {
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (FBorderIcons & biSystemMenu)
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (FBorderStyle == bsSizeable) {
            if (FBorderIcons & biMinimize)
                flags |= Qt::WindowMinimizeButtonHint;
            if (FBorderIcons & biMaximize)
                flags |= Qt::WindowMaximizeButtonHint;
        }
    }
    setWindowFlags(flags);
    if (wasVisible)
        show();
}

bool TForm::IsFixedDialog() const { return FBorderStyle == bsSingle || FBorderStyle == bsDialog; }

void TForm::BelongToMainForm()
{
    TForm* main = Application ? Application->MainForm() : nullptr;
    QWindow* own = windowHandle();
    if (!IsFixedDialog() || !own || !main || main == this)
        return;
    // Kept apart from the widgets' parenthood: the forms live and die on their own.
    own->setTransientParent(main->windowHandle());
}

void TForm::SetColor(TColor c)
{
    FColor = c;
    update();
}

void TForm::SetBrushClear()
{
    FBrushClear = true;
    setAttribute(Qt::WA_NoSystemBackground, true);
    setAutoFillBackground(false);
}

void TForm::FitToControls()
{
    int w = 0, h = 0;
    for (QObject* o : children()) {
        auto* c = qobject_cast<QWidget*>(o);
        if (!c || c->isWindow() || !c->isVisibleTo(this))
            continue;
        w = std::max(w, c->geometry().right() + 1);
        h = std::max(h, c->geometry().bottom() + 1);
    }
    if (w > 0 && h > 0)
        SetClientSize(w, h);
}

void TForm::Show()
{
    show();
    raise();
    activateWindow();
    // A window that never lost the focus gets no new activation from the platform.
    if (isActiveWindow())
        NoteActivated();
}

void TForm::NoteActivated()
{
    if (gActiveForm == this)
        return;
    gActiveForm = this;
    if (OnActivate)
        OnActivate(this);
}

void TForm::Hide() { hide(); }

void TForm::Close()
{
    if (FModalLoop) {
        SetModalResult(mrCancel);
        return;
    }
    hide();
    if (Application && Application->MainForm() == this)
        Application->Terminate();
}

void TForm::SetModalResult(int result)
{
    FModalResult = result;
    if (FModalLoop && result != mrNone)
        FModalLoop->quit();
}

int TForm::ShowModal()
{
    // Already running its loop (shown again from a handler nested inside it): bring it up only.
    if (FModalLoop) {
        Show();
        return mrNone;
    }
    FModalResult = mrNone;
    if (isVisible())
        hide();
    setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    FModalLoop = &loop;
    Show();
    // The result may already be set by a handler that ran while the form came up.
    if (FModalResult == mrNone)
        loop.exec(QEventLoop::DialogExec);
    FModalLoop = nullptr;
    hide();
    setWindowModality(Qt::NonModal);
    return FModalResult;
}

bool TForm::event(QEvent* e)
{
    // A window that was hidden meanwhile can still be handed the activation the platform
    // queued for it (a message box over it closed as it went): that is no new showing.
    if (e->type() == QEvent::WindowActivate && isVisible())
        NoteActivated();
    return QWidget::event(e);
}

QScreen* TForm::Screen() const
{
    if (QScreen* s = screen())
        return s;
    return QGuiApplication::primaryScreen();
}

void TForm::FitToScreen()
{
    QScreen* s = Screen();
    if (!s || !FDesignedSize.isValid())
        return;
    // The frame is known once a window manager has framed the window; before that it counts as none.
    const QSize frame = frameGeometry().size() - geometry().size();
    const QSize room = s->availableGeometry().size() - frame;
    const QSize fit = FDesignedSize.boundedTo(room).expandedTo(QSize(1, 1));
    if (fit == size())
        return;
    if (FBorderStyle == bsSizeable)
        resize(fit);
    else
        setFixedSize(fit);
    const QRect area = s->availableGeometry();
    // A window pushed past the screen's edge by its new size comes back inside it.
    const QRect outer = frameGeometry();
    move(std::clamp(outer.x(), area.x(), std::max(area.x(), area.right() + 1 - outer.width())),
         std::clamp(outer.y(), area.y(), std::max(area.y(), area.bottom() + 1 - outer.height())));
}

void TForm::CentreOnScreen()
{
    if (QScreen* s = Screen()) {
        const QRect r = s->availableGeometry();
        const QSize outer = frameGeometry().size();
        move(r.x() + (r.width() - outer.width()) / 2, r.y() + (r.height() - outer.height()) / 2);
        FCentredAt = pos();
    }
}

void TForm::showEvent(QShowEvent* e)
{
    if (!e->spontaneous()) {
        // A window larger than the screen (a large window on a scaled screen) is cut to it;
        // its controls follow the client area, the NFO's text box keeps its scroll bar.
        FitToScreen();
        if (FPosition == poScreenCenter && !FPlaced)
            CentreOnScreen();
        if (!FPlaced) {
            // Framed only now: fit and centre again with the frame counted.
            QTimer::singleShot(0, this, [this, centre = FPosition == poScreenCenter] {
                const QSize before = size();
                FitToScreen();
                if (centre && size() != before)
                    CentreOnScreen();
            });
        }
        FPlaced = true;
        BelongToMainForm();
        if (OnShow)
            OnShow(this);
    }
    QWidget::showEvent(e);
}

void TForm::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    if (e->spontaneous() || gActiveForm != this)
        return;
    // A form shown again later is activated anew. As on the platform, the window that
    // takes over is activated now: the modal one still running, if any.
    gActiveForm = nullptr;
    if (auto* next = qobject_cast<TForm*>(QApplication::activeModalWidget());
        next && next != this && next->isVisible()) {
        next->activateWindow();
        next->NoteActivated();
    }
}

void TForm::closeEvent(QCloseEvent* e)
{
    e->ignore();
    // A framed window without a system menu has no close box; a window manager that
    // offers to close it anyway must not cut the chain of dialogs that relies on its buttons.
    if (FBorderStyle != bsNone && !(FBorderIcons & biSystemMenu))
        return;
    // The close box works like Close(): a modal form ends its loop and is hidden after it.
    Close();
}

void TForm::mouseMoveEvent(QMouseEvent* e)
{
    if (OnMouseMove) {
        QPoint p = e->position().toPoint();
        OnMouseMove(this, ShiftStateOf(e->modifiers(), e->buttons()), p.x(), p.y());
    }
}

void TForm::paintEvent(QPaintEvent*)
{
    if (FBrushClear)
        return;
    QPainter p(this);
    p.fillRect(rect(), ToQColor(FColor));
}

} // namespace platform
