#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <string>
#include <utility>
#include <vector>

#include "quorvel/core/Pool.h"

class QVBoxLayout;

namespace quorvel::board {

class PlainButton;

// One pool in the sidebar: the marker, the name on at most two lines, the highlight.
class PoolRow : public QAbstractButton {
  Q_OBJECT

 public:
  PoolRow(const Uuid& poolID, const QString& name, QWidget* parent = nullptr);
  const Uuid& poolID() const { return poolID_; }
  // The current pool's row is checked, which assistive technologies announce too.
  void setCurrent(bool current) { setChecked(current); }
  bool isCurrent() const { return isChecked(); }
  // The name as drawn: at most two lines, the second ending in an ellipsis when cut.
  QStringList shownLines() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QStringList linesFor(int width) const;

  Uuid poolID_;
};

// The dark sidebar: the title, "QUOTA POOLS", a row per pool and "Add pool".
class Sidebar : public QWidget {
  Q_OBJECT

 public:
  explicit Sidebar(QWidget* parent = nullptr);
  // Lists `pools` (by id and name), marking `current`. Rows are only rebuilt when the list
  // of ids and names changed; then it returns true.
  bool display(const std::vector<std::pair<Uuid, std::string>>& pools, const Uuid& current);
  PlainButton* addButton() const { return add_; }
  QList<PoolRow*> rows() const { return rows_; }

 signals:
  void poolChosen(const Uuid& poolID);
  void addRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::vector<std::pair<Uuid, std::string>> shown_;
  QList<PoolRow*> rows_;
  QVBoxLayout* list_;
  PlainButton* add_;
};

}  // namespace quorvel::board
