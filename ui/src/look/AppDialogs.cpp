// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/ui/AppDialogs.h"

#include <QMessageBox>

#include "look/Alert.h"

namespace quorvel {

namespace {

// Both boxes end with a single OK button and delete themselves once closed, so a caller can open
// one and let go of the pointer without freeing it.
QMessageBox* finish(QMessageBox* box) {
  box->setStandardButtons(QMessageBox::Ok);
  box->setAttribute(Qt::WA_DeleteOnClose);
  return box;
}

}  // namespace

QMessageBox* makeAboutBox(const QString& version) {
  QMessageBox* box = look::makeAlert(
      nullptr, QStringLiteral("Quorvel %1").arg(version),
      QStringLiteral("Shows what is left of your quota pools, and when units come back.\n"
                     "Licence: GPL-3.0-or-later"));
  // Replaces the window title that makeAlert set to the heading, so the heading keeps the version
  // while the title bar reads as an about box.
  box->setWindowTitle(QStringLiteral("About Quorvel"));
  box->setObjectName(QStringLiteral("aboutQuorvel"));
  return finish(box);
}

QMessageBox* makeProblemBox(const QString& title, const QString& reason) {
  return finish(look::makeAlert(nullptr, title, reason));
}

}  // namespace quorvel
