// Entry point: prepares the book, opens the overlay and runs until Escape.
#include "../companion/manual_watcher.h"
#include "../narration/content.h"
#include "../narration/lines.h"
#include "hard_esc.h"
#include "../platform/platform.h"

#include <QApplication>

#include <memory>

int main(int argc, char** argv) {
    using namespace tevaro;
    TEVARO_LINES = load_book_file(default_book_path(argc > 0 ? argv[0] : nullptr));
    platform::silence_output();
    // The settings are constants of the build; nothing to do for them here.
    CORVANE_MANUAL_LINES = build_lines_from_tevaro(TEVARO_LINES);

    platform::choose_display_platform(argc, argv);
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // Qt 6 always scales to the screen and has dropped both attributes.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
#endif
    QApplication app(argc, argv);
    // Declared after the application so it goes before it, with its timer.
    std::unique_ptr<HardEsc> hard_esc;

    ManualWatcher window;
    platform::prepare_overlay(window);
    window.show();
    window.raise();

    hard_esc = std::make_unique<HardEsc>(&app);
    return app.exec();
}
