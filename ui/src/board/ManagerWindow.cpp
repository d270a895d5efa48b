#include "quorvel/ui/ManagerWindow.h"

#include "look/Accessibility.h"
#include "quorvel/ui/Style.h"

namespace quorvel {

ManagerWindow::ManagerWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  look::installAccessibility();
  setObjectName(QStringLiteral("managerWindow"));
  setWindowTitle(QStringLiteral("Quorvel"));
  style::useLightScheme(*this);
}

}  // namespace quorvel
