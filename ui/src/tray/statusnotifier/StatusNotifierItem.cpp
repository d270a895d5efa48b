// SPDX-License-Identifier: GPL-3.0-or-later
#include "StatusNotifierItem.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QMenu>

#include <atomic>

#include "DBusMenu.h"

namespace quorvel::sni {

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kMenuPath = QStringLiteral("/MenuBar");

// The widest title of each shape, so a panel that sizes the label by it does not jump.
QString guideFor(const QString& title) {
  QString guide = title;
  for (QChar& c : guide) {
    if (c.isDigit()) c = QLatin1Char('8');
  }
  return guide;
}

}  // namespace

ItemAdaptor::ItemAdaptor(StatusNotifierItem* item) : QDBusAbstractAdaptor(item), item_(item) {
  // Panels read the properties when they see the item; the signals tell them to read again.
  setAutoRelaySignals(false);
}

QString ItemAdaptor::title() const {
  return item_->title();
}

IconPixmaps ItemAdaptor::iconPixmap() const {
  return item_->pixmaps();
}

QString ItemAdaptor::status() const {
  return item_->attention() ? QStringLiteral("NeedsAttention") : QStringLiteral("Active");
}

IconPixmaps ItemAdaptor::attentionPixmap() const {
  return item_->attention() ? item_->pixmaps() : IconPixmaps{};
}

ToolTip ItemAdaptor::toolTip() const {
  return {{}, {}, item_->toolTip(), {}};
}

QDBusObjectPath ItemAdaptor::menu() const {
  // Hosts take any path they are given for a menu, so none is named until there is one.
  return QDBusObjectPath(item_->hasMenu() ? kMenuPath : QStringLiteral("/NO_DBUSMENU"));
}

QString ItemAdaptor::labelGuide() const {
  return guideFor(item_->title());
}

void ItemAdaptor::Activate(int x, int y) {
  item_->activate(x, y);
}

void ItemAdaptor::SecondaryActivate(int x, int y) {
  item_->activate(x, y);
}

// For hosts that do not read the menu themselves.
void ItemAdaptor::ContextMenu(int x, int y) {
  item_->popUpMenu(x, y);
}

void ItemAdaptor::Scroll(int, const QString&) {}

StatusNotifierItem::StatusNotifierItem(QDBusConnection bus)
    : bus_(std::move(bus)),
      adaptor_(new ItemAdaptor(this)),
      menuAdaptor_(new DBusMenu(&menuObject_)) {
  registerTypes();
  static std::atomic<int> count = 0;
  service_ = QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                 .arg(QCoreApplication::applicationPid())
                 .arg(++count);
  bus_.registerService(service_);
  bus_.registerObject(kItemPath, this, QDBusConnection::ExportAdaptors);
  bus_.registerObject(kMenuPath, &menuObject_, QDBusConnection::ExportAdaptors);

  // A panel restart replaces the watcher, which forgets every item: register again, also
  // when a new watcher takes the name over directly.
  watcher_.setConnection(bus_);
  watcher_.addWatchedService(kWatcherService);
  watcher_.setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
  connect(&watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
          [this](const QString&, const QString&, const QString& owner) {
            if (!owner.isEmpty()) registerWithWatcher();
          });
  registerWithWatcher();
}

StatusNotifierItem::~StatusNotifierItem() {
  bus_.unregisterObject(kMenuPath);
  bus_.unregisterObject(kItemPath);
  bus_.unregisterService(service_);
}

void StatusNotifierItem::registerWithWatcher() {
  QDBusMessage call =
      QDBusMessage::createMethodCall(kWatcherService, QStringLiteral("/StatusNotifierWatcher"),
                                     kWatcherService, QStringLiteral("RegisterStatusNotifierItem"));
  call << service_;
  // Never wait on the panel: a slow one must not stall the app.
  bus_.asyncCall(call);
}

void StatusNotifierItem::setTitle(const QString& title) {
  title_ = title;
  emit adaptor_->NewTitle();
  emit adaptor_->XAyatanaNewLabel(title_, guideFor(title_));
}

void StatusNotifierItem::setToolTip(const QString& toolTip) {
  toolTip_ = toolTip;
  emit adaptor_->NewToolTip();
}

void StatusNotifierItem::setIcon(const QIcon& icon) {
  pixmaps_ = pixmapsOf(icon);
  emit adaptor_->NewIcon();
  if (attention_) emit adaptor_->NewAttentionIcon();
}

void StatusNotifierItem::setAttention(bool attention) {
  if (attention == attention_) return;
  attention_ = attention;
  emit adaptor_->NewAttentionIcon();
  emit adaptor_->NewStatus(adaptor_->status());
}

void StatusNotifierItem::setMenu(QMenu* menu) {
  menu_ = menu;
  menuAdaptor_->setMenu(menu);
}

void StatusNotifierItem::popUpMenu(int x, int y) {
  if (!menu_) {
    activate(x, y);
    return;
  }
  menu_->popup(QPoint(x, y));
  menu_->activateWindow();
}

void StatusNotifierItem::activate(int x, int y) {
  // Some hosts cannot say where the item is and send 0, 0.
  emit activated(x == 0 && y == 0 ? QRect() : QRect(x, y, 1, 1));
}

}  // namespace quorvel::sni

namespace quorvel {

std::unique_ptr<TrayBackend> makeStatusNotifierBackend(QDBusConnection bus) {
  return std::make_unique<sni::StatusNotifierItem>(std::move(bus));
}

}  // namespace quorvel
