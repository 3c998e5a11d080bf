// SPDX-License-Identifier: GPL-3.0-or-later
// Tray icon with its one menu entry.
#include "tray.h"

#include "../../companion/companion.h"
#include "../../companion/painting.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QStringList>
#include <QSystemTrayIcon>

namespace tevaro::platform::tray {

namespace {

// The orb itself, as the tray's picture: drawn by the companion's own painting on a 48 px
// square, as the program's icon is.
QIcon orb_icon() {
    const QStringList no_lines;
    const Companion orb(
        QRect(0, 0, 48, 48), [] { return std::int64_t(0); }, [] { return 0.0; }, &no_lines);
    const OrbColors colors = orb_colors();
    QIcon icon;
    for (int side : {16, 22, 32, 64}) { // px, the sizes trays ask for
        QPixmap pm(side, side);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(side / 48.0, side / 48.0);
        orb._draw_orb(p, 24, 24, colors.ring, colors.glow, colors.dot);
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

} // namespace

QuitTray::QuitTray(QObject* parent) : QObject(parent), menu_(std::make_unique<QMenu>()) {
    quit_ = menu_->addAction(QStringLiteral("Quit"));
    connect(quit_, &QAction::triggered, this, &QuitTray::quit_requested);
    icon_ = new QSystemTrayIcon(orb_icon(), this);
    icon_->setToolTip(QStringLiteral("Tevaro"));
    icon_->setContextMenu(menu_.get());
}

QuitTray::~QuitTray() {
    // The icon goes first: it still refers to the menu while it is shown.
    delete icon_;
}

void QuitTray::show() {
    icon_->show();
}

} // namespace tevaro::platform::tray
