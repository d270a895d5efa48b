#pragma once

#include <QWidget>

namespace quorvel {

// The pool manager's window, titled "Quorvel": a frame in the app's light scheme, which
// screen readers announce as a window. It holds the board (and whatever the shell adds above
// it).
class ManagerWindow : public QWidget {
  Q_OBJECT

 public:
  explicit ManagerWindow(QWidget* parent = nullptr);
};

}  // namespace quorvel
