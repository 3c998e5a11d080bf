// Tray icon with its one menu entry.
#include "tray.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QRadialGradient>
#include <QSystemTrayIcon>

namespace tevaro::platform {

namespace {

// The orb itself, as the tray's picture.
QIcon orb_icon() {
    QIcon icon;
    for (int side : {16, 22, 32, 64}) { // px, the sizes trays ask for
        QPixmap pm(side, side);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF c(side / 2.0, side / 2.0);
        QRadialGradient glow(c, side / 2.0);
        glow.setColorAt(0.0, QColor(255, 255, 255, 250));
        glow.setColorAt(0.35, QColor(96, 165, 250, 240));
        glow.setColorAt(1.0, QColor(96, 165, 250, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(c, side / 2.0, side / 2.0);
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

} // namespace tevaro::platform
