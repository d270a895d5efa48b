// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWidget;

// What assistive technologies are told about the app's own widgets, where the toolkit's
// defaults mislead: the pool manager and the panel are windows (not fillers), the panel is
// found among the application's windows though it is a popup, tabs are page tabs that select,
// a pop-up choice is named by its label rather than its value, an editor's message is an
// alert, and the gauge is left out.
namespace quorvel::look {

// Installs the app's interfaces, once; every surface calls it before it is first shown.
void installAccessibility();

// Lists `popup` (a Qt::Popup window, which the toolkit leaves out of the application's
// children) among the application's accessible children while it is shown.
void listInAccessibleTree(QWidget* popup);

// Leaves `widget` out of its parent's accessible children, for a parent built with
// `AccessibleContainer` semantics (the overview).
void hideFromAccessibility(QWidget* widget);

// Marks `label` as the alert line of an editor: announced as an alert whenever it is shown.
void announceAsAlert(QWidget* label);

}  // namespace quorvel::look
