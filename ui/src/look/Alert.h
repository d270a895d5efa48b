// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QMessageBox;
class QWidget;

namespace quorvel::look {

// An alert over `parent`, modal to its window: `title` on a line of its own in bold, then
// `message`, both plain text (never markup) in the light scheme. The caller adds the buttons
// and opens it.
QMessageBox* makeAlert(QWidget* parent, const QString& title, const QString& message);

// `message` with a break allowed after each separator of a path in it, so that a long path
// wraps between its folders rather than inside a name.
//
//   "its lock file /home/ada/.local/share/Quorvel/pools-v1.json.lock stayed"
//   → "… /\u200Bhome/\u200Bada/\u200B.local/\u200B…"
QString breakablePaths(const QString& message);

}  // namespace quorvel::look
