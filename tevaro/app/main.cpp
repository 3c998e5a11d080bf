// Entry point: prepares the book, opens the overlay and runs until Escape (or, where Escape
// cannot be seen, the tray's Quit), or until SIGTERM, SIGINT or SIGHUP.
#include "../companion/manual_watcher.h"
#include "../narration/content.h"
#include "../narration/lines.h"
#include "../platform/platform.h"
#include "../platform/quit_signals.h"
#include "../platform/session_link.h"
#include "hard_esc.h"

#include <QApplication>

#include <memory>

int main(int argc, char** argv) {
    using namespace tevaro;
    TEVARO_LINES = load_book_from(default_book_candidates(argc > 0 ? argv[0] : nullptr));
    platform::silence_output();
    // The settings are constants of the build; nothing to do for them here.
    CORVANE_MANUAL_LINES = build_lines_from_tevaro(TEVARO_LINES);

    // Asked before the application object exists: the display platform depends on it.
    const platform::SessionKind session_kind =
        platform::classify_session(platform::read_session_facts());
    platform::choose_display_platform(argc, argv, session_kind, platform::layer_shell_available());
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // Qt 6 always scales to the screen and has dropped both attributes.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
#endif
    QApplication app(argc, argv);
    // Declared after the application so it goes before it, with its timer.
    std::unique_ptr<HardEsc> hard_esc;

    ManualWatcher window;
    // Gone from the screen as soon as the loop ends, however it was ended: what follows (KWin's
    // script unloaded, a long passage's worker finishing) must not leave a frozen overlay.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &window, &QWidget::hide);
    platform::prepare_overlay(window);
    window.show();
    window.raise();

    hard_esc = std::make_unique<HardEsc>(&app);
    platform::QuitSignals quit_signals(&app);
    // Ends before the window and the application: KWin's script is unloaded while the bus
    // connection still stands, after whichever way the loop was ended.
    platform::SessionLink session(&app, window.cursor_choice, window.v, session_kind,
                                  hard_esc->present());
    return app.exec();
}
