// SPDX-License-Identifier: GPL-3.0-or-later
#include "StatusNotifierTypes.h"

#include <QDBusMetaType>
#include <QImage>
#include <QtEndian>

namespace quorvel::sni {

// For each size the icon lists, renders it at scale 1, converts it to ARGB32 and copies the pixels
// one by one as big-endian words. An icon with no listed sizes gives an empty list. For example, a
// 16×16 size yields 16·16·4 = 1024 bytes.
IconPixmaps pixmapsOf(const QIcon& icon) {
  IconPixmaps result;
  for (const QSize& size : icon.availableSizes()) {
    QImage image = icon.pixmap(size, 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    if (image.size() != size) continue;  // a 2× copy of a smaller size: the plain size wins
    IconPixmap pixmap{image.width(), image.height(), {}};
    // ARGB32 rows are four bytes per pixel with no padding, so sizeInBytes is exactly
    // width·height·4 and the loop below fills the buffer completely.
    pixmap.bytes.resize(static_cast<qsizetype>(image.sizeInBytes()));
    auto* out = reinterpret_cast<quint32*>(pixmap.bytes.data());
    for (int y = 0; y < image.height(); ++y) {
      const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
      // A pixel 0xAARRGGBB is stored as the bytes AA RR GG BB in memory, whatever the host's byte
      // order.
      for (int x = 0; x < image.width(); ++x) *out++ = qToBigEndian(line[x]);
    }
    result.append(std::move(pixmap));
  }
  return result;
}

// Must run before any of these types is sent or received over D-Bus, or marshalling them fails.
void registerTypes() {
  qDBusRegisterMetaType<IconPixmap>();
  qDBusRegisterMetaType<IconPixmaps>();
  qDBusRegisterMetaType<ToolTip>();
}

// Marshals as the struct (iiay): width, height, then the raw bytes.
QDBusArgument& operator<<(QDBusArgument& argument, const IconPixmap& pixmap) {
  argument.beginStructure();
  argument << pixmap.width << pixmap.height << pixmap.bytes;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, IconPixmap& pixmap) {
  argument.beginStructure();
  argument >> pixmap.width >> pixmap.height >> pixmap.bytes;
  argument.endStructure();
  return argument;
}

// Marshals as (sa(iiay)ss): icon name, pixmaps, title, description, in that order on both sides.
QDBusArgument& operator<<(QDBusArgument& argument, const ToolTip& toolTip) {
  argument.beginStructure();
  argument << toolTip.iconName << toolTip.pixmaps << toolTip.title << toolTip.description;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ToolTip& toolTip) {
  argument.beginStructure();
  argument >> toolTip.iconName >> toolTip.pixmaps >> toolTip.title >> toolTip.description;
  argument.endStructure();
  return argument;
}

}  // namespace quorvel::sni
