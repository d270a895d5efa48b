// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDBusArgument>
#include <QIcon>
#include <QList>
#include <QMetaType>
#include <QString>

namespace quorvel::sni {

// One icon image as the StatusNotifierItem protocol carries it: ARGB32 in network byte order.
struct IconPixmap {
  int width = 0;
  int height = 0;
  QByteArray bytes;
};
using IconPixmaps = QList<IconPixmap>;

struct ToolTip {
  QString iconName;
  IconPixmaps pixmaps;
  QString title;
  QString description;
};

// Every size of `icon` at which a panel may draw it.
IconPixmaps pixmapsOf(const QIcon& icon);

void registerTypes();

QDBusArgument& operator<<(QDBusArgument& argument, const IconPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& argument, IconPixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& argument, const ToolTip& toolTip);
const QDBusArgument& operator>>(const QDBusArgument& argument, ToolTip& toolTip);

}  // namespace quorvel::sni

Q_DECLARE_METATYPE(quorvel::sni::IconPixmap)
Q_DECLARE_METATYPE(quorvel::sni::ToolTip)
