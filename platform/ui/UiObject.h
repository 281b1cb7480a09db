#pragma once
// What every window, control and timer of the platform is beside its toolkit object: a
// platform object that its events name as their sender, and the name it is known by. The
// name is the toolkit object's own, so the toolkit's lookups (and the tests') find it.
#include "platform/core/Object.h"

#include <QWidget>
#include <string>

namespace platform {

class TUiObject : public TObject {
public:
    std::string Name() const;
    void SetName(const std::string& name);

protected:
    explicit TUiObject(QObject* self) : FSelf(*self) {}

private:
    QObject& FSelf;
};

// A plain area of a window: the base of TForm and TControl, and what a windowless control may be
// placed on.
class TWidget : public QWidget, public TUiObject {
    Q_OBJECT
public:
    explicit TWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
};

} // namespace platform
