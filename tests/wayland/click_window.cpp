// A native Wayland test window: one flat colour, reports its size, clicks, focus and keys.
//
// A Wayland client cannot learn where the compositor put it, so positions are window-local;
// the test bed finds the window on screen by its colour. Lines on stdout, flushed each:
//   shown W H        first paint at size W x H (again on every resize)
//   click X Y B      button B pressed at window-local (X, Y)
//   focus in | focus out
//   key NAME
#include <QApplication>
#include <QColor>
#include <QCommandLineParser>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QWidget>

#include <cstdio>

namespace {

void report(const QString& line) {
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class ClickWindow : public QWidget {
public:
    explicit ClickWindow(const QColor& color) : color_(color) {
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), color_);
        if (size() != reported_) {
            reported_ = size();
            report(QStringLiteral("shown %1 %2").arg(width()).arg(height()));
        }
    }
    void mousePressEvent(QMouseEvent* e) override {
        report(QStringLiteral("click %1 %2 %3")
                   .arg(e->pos().x())
                   .arg(e->pos().y())
                   .arg(static_cast<int>(e->button())));
    }
    void focusInEvent(QFocusEvent*) override { report(QStringLiteral("focus in")); }
    void focusOutEvent(QFocusEvent*) override { report(QStringLiteral("focus out")); }
    void keyPressEvent(QKeyEvent* e) override {
        report(QStringLiteral("key ") +
               QKeySequence(e->key()).toString(QKeySequence::PortableText));
    }

private:
    QColor color_;
    QSize reported_;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption size_opt("size", "Client area WxH.", "WxH", "400x300");
    const QCommandLineOption color_opt("color", "Fill colour.", "#rrggbb", "#20a040");
    const QCommandLineOption title_opt("title", "Window title.", "title", "tevaro-click");
    parser.addOptions({size_opt, color_opt, title_opt});
    parser.process(app);

    const QRegularExpression re(QStringLiteral("^(\\d+)x(\\d+)$"));
    const QRegularExpressionMatch m = re.match(parser.value(size_opt));
    if (!m.hasMatch()) {
        std::fputs("--size must be WxH\n", stderr);
        return 2;
    }
    ClickWindow window(QColor(parser.value(color_opt)));
    window.setWindowTitle(parser.value(title_opt));
    window.resize(m.captured(1).toInt(), m.captured(2).toInt());
    window.show();
    return app.exec();
}
