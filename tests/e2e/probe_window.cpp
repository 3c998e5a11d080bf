// SPDX-License-Identifier: GPL-3.0-or-later
// A plain managed window for e2e tests: reports where it is, clicks, focus and keys on stdout.
//
// Lines, each flushed: "shown X Y W H" (once a paint is on the screen, and each move or
// resize), "click X Y", "focus in", "focus out", "key NAME"; F11 switches full screen on and
// off. With --local, as a native Wayland client, which cannot learn where the compositor put
// it: "shown W H" and "click X Y BUTTON", window-local.
#include <QApplication>
#include <QColor>
#include <QCommandLineParser>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QRect>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

// Every report is one flushed line, so a test reading the pipe sees it at once.
void report(const QString& line) {
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Where a click happened, in whole pixels of the desktop.
QPoint global_pos(const QMouseEvent& e) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return e.globalPosition().toPoint(); // what globalPos() gives, deprecated there
#else
    return e.globalPos();
#endif
}

class Probe : public QWidget {
public:
    Probe(const QColor& color, bool local) : color_(color), local_(local) {
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), color_);
        // Told once the pixels are on the screen: the paint is flushed when this event ends,
        // and the round trip has the server apply it. A size told at the resize came before
        // the new area was filled, and a test's picture then caught it black.
        if (report_pending_)
            return;
        report_pending_ = true;
        QTimer::singleShot(0, this, [this] {
            report_pending_ = false;
            QGuiApplication::sync();
            report_geometry();
        });
    }
    void moveEvent(QMoveEvent*) override {
        // A move keeps the window's pixels; a resize is told by the paint that follows it.
        if (shown_)
            report_geometry();
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (local_) {
            report(QStringLiteral("click %1 %2 %3")
                       .arg(e->pos().x())
                       .arg(e->pos().y())
                       .arg(static_cast<int>(e->button())));
            return;
        }
        const QPoint at = global_pos(*e);
        report(QStringLiteral("click %1 %2").arg(at.x()).arg(at.y()));
    }
    void focusInEvent(QFocusEvent*) override { report(QStringLiteral("focus in")); }
    void focusOutEvent(QFocusEvent*) override { report(QStringLiteral("focus out")); }
    void keyPressEvent(QKeyEvent* e) override {
        report(QStringLiteral("key ") +
               QKeySequence(e->key()).toString(QKeySequence::PortableText));
        // As a video player or a slide show does: F11 asks the desktop for full screen, and
        // again to leave it. A native Wayland window has no other way to it.
        if (e->key() == Qt::Key_F11) {
            if (isFullScreen())
                showNormal();
            else
                showFullScreen();
        }
    }

private:
    void report_geometry() {
        const QRect g(local_ ? QPoint(0, 0) : mapToGlobal(QPoint(0, 0)), size());
        if (shown_ && g == last_)
            return;
        shown_ = true;
        last_ = g;
        if (local_) {
            report(QStringLiteral("shown %1 %2").arg(g.width()).arg(g.height()));
            return;
        }
        report(QStringLiteral("shown %1 %2 %3 %4")
                   .arg(g.x())
                   .arg(g.y())
                   .arg(g.width())
                   .arg(g.height()));
    }

    QColor color_;
    bool local_;
    bool shown_ = false;
    bool report_pending_ = false;
    QRect last_;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption geometry(QStringLiteral("geometry"), QStringLiteral("WxH+X+Y"),
                                      QStringLiteral("geometry"),
                                      QStringLiteral("400x300+100+100"));
    const QCommandLineOption color(QStringLiteral("color"), QStringLiteral("fill colour"),
                                   QStringLiteral("color"), QStringLiteral("#20a040"));
    const QCommandLineOption title(QStringLiteral("title"), QStringLiteral("window title"),
                                   QStringLiteral("title"), QStringLiteral("tevaro-probe"));
    const QCommandLineOption raise_after(QStringLiteral("raise-after"),
                                         QStringLiteral("raise and activate after MS"),
                                         QStringLiteral("ms"));
    const QCommandLineOption local(QStringLiteral("local"),
                                   QStringLiteral("report window-local places only"));
    parser.addOptions({geometry, color, title, raise_after, local});
    parser.process(app);

    const QRegularExpression form(QStringLiteral("^(\\d+)x(\\d+)\\+(-?\\d+)\\+(-?\\d+)$"));
    const QRegularExpressionMatch m = form.match(parser.value(geometry));
    const QColor fill(parser.value(color));
    if (!m.hasMatch() || !fill.isValid()) {
        std::fputs("probe_window: bad --geometry or --color\n", stderr);
        return 2;
    }

    Probe probe(fill, parser.isSet(local));
    probe.setWindowTitle(parser.value(title));
    probe.setGeometry(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(1).toInt(),
                      m.captured(2).toInt());
    probe.show();
    probe.setFocus();
    if (parser.isSet(raise_after)) {
        QTimer::singleShot(parser.value(raise_after).toInt(), &probe, [&probe] {
            probe.raise();
            probe.activateWindow();
            report(QStringLiteral("raised"));
        });
    }
    return app.exec();
}
