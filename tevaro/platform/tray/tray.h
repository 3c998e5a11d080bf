// SPDX-License-Identifier: GPL-3.0-or-later
// The tray icon that offers a way out where the Escape watcher cannot see Escape.
#pragma once

#include <QObject>

#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace tevaro::platform::tray {

class QuitTray : public QObject {
    Q_OBJECT
public:
    explicit QuitTray(QObject* parent = nullptr);
    ~QuitTray() override;

    // Shows the icon in the desktop's tray; where there is no tray it simply stays unseen.
    void show();
    QAction* quit_action() const { return quit_; }
    QMenu* menu() const { return menu_.get(); }
    QSystemTrayIcon* icon() const { return icon_; }

signals:
    void quit_requested();

private:
    std::unique_ptr<QMenu> menu_; // a widget: has no QObject parent, owned here
    QAction* quit_ = nullptr;
    QSystemTrayIcon* icon_ = nullptr;
};

} // namespace tevaro::platform::tray
