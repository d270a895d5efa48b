// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QMessageBox;

namespace quorvel {

// The small windows the tray's menu opens, in the app's light scheme, each with one "OK"
// button. The caller opens them and owns them (they delete themselves when closed).

// "About Quorvel": what the app is, its version and its licence.
//   Quorvel 0.9.0
//   Shows what is left of your quota pools, and when units come back.
//   Licence: GPL-3.0-or-later
QMessageBox* makeAboutBox(const QString& version);

// A setting that could not be changed: `title` ("Start at login could not be changed"), then
// the one-line reason.
QMessageBox* makeProblemBox(const QString& title, const QString& reason);

}  // namespace quorvel
