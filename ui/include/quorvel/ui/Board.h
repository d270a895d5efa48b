#pragma once

#include <QWidget>

#include <memory>

class QLabel;

namespace quorvel {

class Clock;
class Library;
class Timeline;

// The whole content of the pool manager window. Its minimum size is 760 × 530.
class Board : public QWidget {
  Q_OBJECT

 public:
  Board(Library& library, std::shared_ptr<const Clock> clock, std::unique_ptr<Timeline> timeline,
        QWidget* parent = nullptr);
  ~Board() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void redraw();

  Library& library_;
  std::shared_ptr<const Clock> clock_;
  std::unique_ptr<Timeline> timeline_;
  QLabel* name_;
  QLabel* balance_;
};

}  // namespace quorvel
