// SPDX-License-Identifier: GPL-3.0-or-later
#include "XEmbedTrayWatch.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>

namespace quorvel {

namespace {

// Makes a blocking round trip to the server. The 0 flag means the atom is created if it does not
// exist yet. A failed request gives XCB_ATOM_NONE. The reply is allocated by xcb and must be
// released with free.
xcb_atom_t atom(xcb_connection_t* connection, const QByteArray& name) {
  const auto cookie =
      xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.constData());
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  if (reply == nullptr) return XCB_ATOM_NONE;
  const xcb_atom_t found = reply->atom;
  std::free(reply);
  return found;
}

// Adds `mask` to the events this client takes from `window`, keeping those it took already
// (the toolkit's own, on the root window).
void addEvents(xcb_connection_t* connection, xcb_window_t window, std::uint32_t mask) {
  // The mask set on a window replaces this client's whole mask, so the current one is read back
  // and the new bits are ORed into it.
  const auto cookie = xcb_get_window_attributes(connection, window);
  xcb_get_window_attributes_reply_t* reply =
      xcb_get_window_attributes_reply(connection, cookie, nullptr);
  // If the attributes cannot be read, for example because the window has just gone, nothing is
  // changed.
  if (reply == nullptr) return;
  const std::uint32_t events = reply->your_event_mask | mask;
  const bool missing = (reply->your_event_mask & mask) != mask;
  std::free(reply);
  // The request is sent only when some bit is missing. For example, a current mask that already
  // holds STRUCTURE_NOTIFY sends nothing.
  if (missing) xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &events);
}

}  // namespace

// The X connection and the ids this watch compares events against; the connection belongs to the
// toolkit.
struct XEmbedTrayWatch::Connection {
  xcb_connection_t* xcb = nullptr;
  xcb_window_t root = XCB_NONE;
  xcb_atom_t selection = XCB_ATOM_NONE;
  xcb_atom_t manager = XCB_ATOM_NONE;
};

// Gives nullptr when there is no application, when it is not on X11, or when either atom cannot be
// interned.
std::unique_ptr<XEmbedTrayWatch> XEmbedTrayWatch::make(std::function<void()> changed) {
  auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (x11 == nullptr || x11->connection() == nullptr) return nullptr;
  auto connection = std::make_unique<Connection>();
  connection->xcb = x11->connection();
  // The screen the toolkit calls primary: the display name's screen number.
  int screen = 0;
  int display = 0;
  char* host = nullptr;
  // A null name makes xcb read DISPLAY, and 0 means parsing failed. For example, ":0.1" gives
  // screen 1 and the selection _NET_SYSTEM_TRAY_S1.
  if (xcb_parse_display(nullptr, &host, &display, &screen) == 0) screen = 0;
  std::free(host);
  auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection->xcb));
  // Stops at the last root, so a screen number beyond the server's screens still picks an existing
  // root.
  for (int i = 0; i < screen && roots.rem > 1; ++i) xcb_screen_next(&roots);
  connection->root = roots.data->root;
  connection->selection =
      atom(connection->xcb, QByteArrayLiteral("_NET_SYSTEM_TRAY_S") + QByteArray::number(screen));
  connection->manager = atom(connection->xcb, QByteArrayLiteral("MANAGER"));
  if (connection->selection == XCB_ATOM_NONE || connection->manager == XCB_ATOM_NONE)
    return nullptr;
  // A new tray announces itself to the root window's structure listeners.
  addEvents(connection->xcb, connection->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
  // The constructor is private, so make_unique cannot reach it here.
  return std::unique_ptr<XEmbedTrayWatch>(
      new XEmbedTrayWatch(std::move(connection), std::move(changed)));
}

XEmbedTrayWatch::XEmbedTrayWatch(std::unique_ptr<Connection> connection,
                                 std::function<void()> changed)
    : connection_(std::move(connection)), changed_(std::move(changed)) {
  // The owner is read before any event arrives, so available() is correct right after
  // construction.
  lookUp();
  QCoreApplication::instance()->installNativeEventFilter(this);
}

XEmbedTrayWatch::~XEmbedTrayWatch() {
  // The application may already be destroyed when the watch is.
  if (QCoreApplication::instance() != nullptr)
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

void XEmbedTrayWatch::lookUp() {
  xcb_connection_t* xcb = connection_->xcb;
  const auto cookie = xcb_get_selection_owner(xcb, connection_->selection);
  xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(xcb, cookie, nullptr);
  // A failed reply counts as no tray.
  owner_ = reply != nullptr ? reply->owner : XCB_NONE;
  std::free(reply);
  // This is needed for the owner window's DestroyNotify to reach this client.
  if (owner_ != XCB_NONE) addEvents(xcb, owner_, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
  // Nothing here waits for a reply, so the event-mask change is sent now instead of sitting in
  // xcb's buffer.
  xcb_flush(xcb);
}

// The events arrive in the middle of the toolkit's own handling: the new state is read and
// reported once that is done.
void XEmbedTrayWatch::recheckLater() {
  // Several events before the timer fires cause only one lookup.
  if (recheckQueued_) return;
  recheckQueued_ = true;
  // With context_ as the receiver, the queued call is dropped if the watch is destroyed first.
  QTimer::singleShot(0, &context_, [this] {
    recheckQueued_ = false;
    const std::uint32_t before = owner_;
    lookUp();
    // The callback fires only when the owner window id differs. A tray that dies and is replaced
    // before the check still fires once, because the new window has a new id.
    if (owner_ != before) changed_();
  });
}

bool XEmbedTrayWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  // The high bit marks events delivered through SendEvent, which is how MANAGER messages come, so
  // it is masked off.
  switch (event->response_type & ~0x80) {
    case XCB_CLIENT_MESSAGE: {
      const auto* client = static_cast<const xcb_client_message_event_t*>(message);
      // By the MANAGER convention, data32[1] holds the selection atom that was taken, so this
      // filters out other selections' announcements.
      if (client->type == connection_->manager && client->format == 32 &&
          client->data.data32[1] == connection_->selection)
        recheckLater();
      break;
    }
    case XCB_DESTROY_NOTIFY: {
      const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
      // Only the current owner's destruction matters; other windows that report structure events
      // are ignored.
      if (owner_ != XCB_NONE && destroyed->window == owner_) recheckLater();
      break;
    }
    default:
      break;
  }
  // The toolkit's own tray code reads the same events.
  return false;
}

}  // namespace quorvel
