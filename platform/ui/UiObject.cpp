#include "platform/ui/UiObject.h"

namespace platform {

std::string TUiObject::Name() const { return FSelf.objectName().toStdString(); }

void TUiObject::SetName(const std::string& name) { FSelf.setObjectName(QString::fromStdString(name)); }

TWidget::TWidget(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags), TUiObject(this) {}

} // namespace platform
