#include "StatusNotifierItem.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <atomic>

namespace quorvel::sni {

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");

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

ToolTip ItemAdaptor::toolTip() const {
  return {{}, {}, item_->title(), {}};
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

// No separate menu: the panel is the menu.
void ItemAdaptor::ContextMenu(int x, int y) {
  item_->activate(x, y);
}

void ItemAdaptor::Scroll(int, const QString&) {}

StatusNotifierItem::StatusNotifierItem(QDBusConnection bus)
    : bus_(std::move(bus)), adaptor_(new ItemAdaptor(this)) {
  registerTypes();
  static std::atomic<int> count = 0;
  service_ = QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                 .arg(QCoreApplication::applicationPid())
                 .arg(++count);
  bus_.registerService(service_);
  bus_.registerObject(kItemPath, this, QDBusConnection::ExportAdaptors);

  // A panel restart replaces the watcher, which forgets every item: register again.
  watcher_.setConnection(bus_);
  watcher_.addWatchedService(kWatcherService);
  watcher_.setWatchMode(QDBusServiceWatcher::WatchForRegistration);
  connect(&watcher_, &QDBusServiceWatcher::serviceRegistered, this,
          &StatusNotifierItem::registerWithWatcher);
  registerWithWatcher();
}

StatusNotifierItem::~StatusNotifierItem() {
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
  emit adaptor_->NewToolTip();
  emit adaptor_->XAyatanaNewLabel(title_, guideFor(title_));
}

void StatusNotifierItem::setIcon(const QIcon& icon) {
  pixmaps_ = pixmapsOf(icon);
  emit adaptor_->NewIcon();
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
