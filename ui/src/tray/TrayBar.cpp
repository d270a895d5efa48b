// SPDX-License-Identifier: GPL-3.0-or-later
#include "tray/TrayBar.h"

#include <QGuiApplication>
#include <QScreen>

#ifdef QUORVEL_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#endif

namespace quorvel {

QRect trayBarAround(QPoint point) {
#ifdef QUORVEL_HAVE_XCB
  // The X11 native interface is null on any other platform, and the function then returns an empty
  // rectangle.
  auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  QScreen* screen = QGuiApplication::screenAt(point);
  if (x11 == nullptr || x11->connection() == nullptr || screen == nullptr) return {};
  xcb_connection_t* connection = x11->connection();
  const qreal ratio = screen->devicePixelRatio();
  // X works in device pixels, so the point is scaled; at a ratio of 2, (100, 10) becomes (200,
  // 20).
  const QPoint native = (QPointF(point) * ratio).toPoint();
  const QSize screenSize = screen->geometry().size() * ratio;
  // Only the root window of the first screen in the setup is searched.
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  auto* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
  if (tree == nullptr) return {};
  const xcb_window_t* children = xcb_query_tree_children(tree);
  QRect found;
  // Top of the stack first.
  for (int i = xcb_query_tree_children_length(tree) - 1; i >= 0 && found.isEmpty(); --i) {
    auto* attributes = xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, children[i]), nullptr);
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                          attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
    // XCB replies are allocated with malloc and freed with free, which also accepts a null reply.
    std::free(attributes);
    if (!viewable) continue;
    auto* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, children[i]), nullptr);
    if (geometry == nullptr) continue;
    const QRect window(geometry->x, geometry->y, geometry->width, geometry->height);
    std::free(geometry);
    // A bar is thin across the screen's edge; the desktop and ordinary windows are not.
    const bool thin =
        window.height() * 4 <= screenSize.height() || window.width() * 4 <= screenSize.width();
    if (window.contains(native) && thin)
      found = QRect((QPointF(window.topLeft()) / ratio).toPoint(),
                    (QSizeF(window.size()) / ratio).toSize());
  }
  std::free(tree);
  return found;
#else
  (void)point;
  return {};
#endif
}

}  // namespace quorvel
