// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QMenu>
#include <QPointer>

#include "StatusNotifierTypes.h"
#include "quorvel/ui/TrayItem.h"

namespace quorvel::sni {

class StatusNotifierItem;
class DBusMenu;

// The org.kde.StatusNotifierItem interface with the label extension that panels show beside
// the icon (XAyatanaLabel).
class ItemAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
  Q_PROPERTY(QString Category READ category)
  Q_PROPERTY(QString Id READ id)
  Q_PROPERTY(QString Title READ title)
  Q_PROPERTY(QString Status READ status)
  Q_PROPERTY(int WindowId READ windowId)
  Q_PROPERTY(QString IconThemePath READ emptyText)
  Q_PROPERTY(QString IconName READ emptyText)
  Q_PROPERTY(quorvel::sni::IconPixmaps IconPixmap READ iconPixmap)
  Q_PROPERTY(QString OverlayIconName READ emptyText)
  Q_PROPERTY(quorvel::sni::IconPixmaps OverlayIconPixmap READ noPixmaps)
  Q_PROPERTY(QString AttentionIconName READ emptyText)
  Q_PROPERTY(quorvel::sni::IconPixmaps AttentionIconPixmap READ attentionPixmap)
  Q_PROPERTY(QString AttentionMovieName READ emptyText)
  Q_PROPERTY(quorvel::sni::ToolTip ToolTip READ toolTip)
  Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
  Q_PROPERTY(QDBusObjectPath Menu READ menu)
  Q_PROPERTY(QString XAyatanaLabel READ label)
  Q_PROPERTY(QString XAyatanaLabelGuide READ labelGuide)
  Q_PROPERTY(uint XAyatanaOrderingIndex READ orderingIndex)

 public:
  explicit ItemAdaptor(StatusNotifierItem* item);

  // Category and Id are fixed strings, so every instance of this item reports the same Category
  // and Id to the panel.
  QString category() const { return QStringLiteral("ApplicationStatus"); }
  QString id() const { return QStringLiteral("quorvel"); }
  QString title() const;
  QString status() const;
  // WindowId is always 0, so a panel gets no window to raise from this property.
  int windowId() const { return 0; }
  // This one getter backs IconThemePath, IconName, OverlayIconName, AttentionIconName and
  // AttentionMovieName, so a panel can only take the icon from the pixmap properties.
  QString emptyText() const { return {}; }
  IconPixmaps iconPixmap() const;
  IconPixmaps noPixmaps() const { return {}; }
  IconPixmaps attentionPixmap() const;
  ToolTip toolTip() const;
  // With ItemIsMenu false, the protocol lets a host send Activate on a primary click and
  // ContextMenu for the menu, rather than opening Menu itself.
  bool itemIsMenu() const { return false; }
  QDBusObjectPath menu() const;
  // XAyatanaLabel repeats the Title property, so a panel that shows labels prints the title beside
  // the icon.
  QString label() const { return title(); }
  QString labelGuide() const;
  // Always 0, so this item asks for no particular place among the panel's items.
  uint orderingIndex() const { return 0; }

 public slots:
  // Public slots of a D-Bus adaptor are exported as methods of the interface, so these capitalised
  // names are the method names panels call.
  void Activate(int x, int y);
  void SecondaryActivate(int x, int y);
  void ContextMenu(int x, int y);
  void Scroll(int delta, const QString& orientation);

 signals:
  // Signals of the adaptor go out on the bus under these names; all but the last two carry
  // nothing, and a host re-reads the matching property when one arrives.
  void NewTitle();
  void NewIcon();
  void NewAttentionIcon();
  void NewToolTip();
  void NewStatus(const QString& status);
  void XAyatanaNewLabel(const QString& label, const QString& guide);

 private:
  // Not owned: the adaptor only reads through this pointer.
  StatusNotifierItem* item_;
};

class StatusNotifierItem final : public TrayBackend {
  Q_OBJECT

 public:
  // Takes the connection handle by value; the copy still refers to the same bus connection.
  explicit StatusNotifierItem(QDBusConnection bus);
  ~StatusNotifierItem() override;

  void setTitle(const QString& title) override;
  void setToolTip(const QString& toolTip) override;
  void setIcon(const QIcon& icon) override;
  void setAttention(bool attention) override;
  void setMenu(QMenu* menu) override;

  const QString& title() const { return title_; }
  const QString& toolTip() const { return toolTip_; }
  const IconPixmaps& pixmaps() const { return pixmaps_; }
  bool attention() const { return attention_; }
  // menu_ is a QPointer, so this turns false by itself once the menu is deleted elsewhere.
  bool hasMenu() const { return menu_ != nullptr; }
  void activate(int x, int y);
  void popUpMenu(int x, int y);

 private:
  void registerWithWatcher();

  QDBusConnection bus_;
  QString service_;
  QString title_;
  QString toolTip_;
  IconPixmaps pixmaps_;
  bool attention_ = false;
  // The menu is not owned; the QPointer becomes null when the menu is destroyed, rather than
  // dangling.
  QPointer<QMenu> menu_;
  ItemAdaptor* adaptor_;
  // A second plain QObject, held by value, so it lives and dies with the item.
  QObject menuObject_;
  DBusMenu* menuAdaptor_;
  QDBusServiceWatcher watcher_;
};

}  // namespace quorvel::sni
