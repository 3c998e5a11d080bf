// SPDX-License-Identifier: GPL-3.0-or-later
// Entry point: prepares the book, opens the overlay and runs until Escape (or, where Escape
// cannot be seen, the tray's Quit), or until SIGTERM, SIGINT or SIGHUP. A second start in the
// same session ends at once, drawing nothing.
#include "../companion/manual_watcher.h"
#include "../narration/content.h"
#include "../narration/lines.h"
#include "../platform/backend.h"
#include "../platform/platform_log.h"
#include "../platform/os/program_folder.h"
#include "../platform/os/quit_signals.h"
#include "../platform/session_link.h"
#include "../settings.h"
#include "hard_esc.h"

#include "../narration/bubble.h"
#include "../narration/long_passage.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QThreadPool>

#include <memory>

namespace {

// Lays out and draws the text of a display line in the bubble's font into a scratch picture,
// so that the fonts its scripts need are found and loaded now. Only its text: the pictures it
// names are the window's to read, once. A long line is left alone: its layout is the
// worker's, and would hold up the start.
void warm_bubble_fonts(const QString& fragment) {
    if (fragment.size() > tevaro::QUICK_LAYOUT_CHARS)
        return;
    constexpr int W = 600, H = 400; // px, room for a bubble's text
    QTextDocument doc;
    doc.setDefaultFont(tevaro::bubble_font());
    doc.setTextWidth(W);
    doc.setPlainText(QTextDocumentFragment::fromHtml(fragment).toPlainText());
    QImage scratch(W, H, QImage::Format_ARGB32_Premultiplied);
    scratch.fill(Qt::transparent);
    QPainter p(&scratch);
    doc.drawContents(&p);
}

} // namespace

int main(int argc, char** argv) {
    using namespace tevaro;
    platform::os::install_quit_handlers();
    const char* argv0 = argc > 0 ? argv[0] : nullptr;
    TEVARO_LINES = load_book_from(book_candidates(
        default_book_folders(platform::os::program_folder(argv0), platform::os::user_book_folder())));

    // The desktop, chosen once and before the application object exists: the display platform
    // depends on it. On Windows its first step silences the output.
    const platform::SessionFacts facts = platform::read_session_facts(argc, argv);
    const std::unique_ptr<platform::DesktopBackend> backend =
        platform::make_backend(platform::choose_backend(facts));
    backend->before_application(facts);
    // Where the overlay would take the desktop's input, nothing shows; the backend said why.
    if (!backend->may_show())
        return 1;
    // The settings are constants of the build; nothing to do for them here.
    CORVANE_MANUAL_LINES = build_lines_from_tevaro(TEVARO_LINES);
    log_manual_lines(TEVARO_LINES, CORVANE_MANUAL_LINES);

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // Qt 6 always scales to the screen and has dropped both attributes.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
#endif
    // The toolkit's own event loop rather than GLib's: the frame's repaint request otherwise
    // costs a wake-up write, its read and further polls every frame, and nothing here runs on
    // GLib's loop. A user's own setting stands.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    qCInfo(platform::platform_log) << "display platform:" << QGuiApplication::platformName();
    qCInfo(platform::platform_log) << "event loop:"
                                   << QAbstractEventDispatcher::instance()->metaObject()->className();
    // One companion per desktop session: a second start leaves the first to go on and ends
    // here, before any window exists, as a normal end does.
    if (!backend->claim_single_instance())
        return 0;
    // Declared after the application so it goes before it, with its timer.
    std::unique_ptr<HardEsc> hard_esc;
    // Qt 6 cuts every larger fill of a frame (glow, ring, the bubble's box) into parts, each
    // started on the global pool while the painter waits. With one thread there, a fill wakes
    // one thread once, not several; the program itself starts nothing on that pool.
    QThreadPool::globalInstance()->setMaxThreadCount(1);

    // The first bubble is drawn once out of sight before the window exists: the first use of
    // a script's fonts is slow (under wine about 0.7 s), and the start-up shot's 900 ms count
    // from the window's construction, so the first line would otherwise stand for a fraction
    // of its time.
    if (!CORVANE_MANUAL_LINES.isEmpty())
        warm_bubble_fonts(CORVANE_MANUAL_LINES.first());

    ManualWatcher window;
    // The first one shows it heard a second start: one gear flash, as a patrol's.
    QObject::connect(backend.get(), &platform::DesktopBackend::second_start_heard, &window,
                     [&window] { window.gear_flash_until = now_ms() + GEAR_FLASH_MS; });
    // Gone from the screen as soon as the loop ends, however it was ended: what follows (KWin's
    // script unloaded, a long passage's worker finishing) must not leave a frozen overlay.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &window, &QWidget::hide);
    // Out of the way of full-screen work on the screen it covers, back when it ends.
    QObject::connect(backend.get(), &platform::DesktopBackend::full_screen_changed, &window,
                     &ManualWatcher::set_full_screen);
    backend->prepare_overlay(window);
    // What the backend set up goes before the window and the application, however main ends.
    struct EndBackend {
        platform::DesktopBackend& backend;
        ~EndBackend() { backend.end(); }
    } end_backend{*backend};
    // The toolkit may have fallen back to a platform where the overlay would take the input.
    if (!backend->may_show())
        return 1;
    window.show();
    window.raise();

    hard_esc = std::make_unique<HardEsc>(&app, backend->escape_source());
    // Every other Escape poll then shares a frame's wake-up, its question sent with the cursor's.
    hard_esc->step_with(window.frame_timer());
    QObject::connect(&window, &ManualWatcher::frames_restarted, hard_esc.get(),
                     [&] { hard_esc->step_with(window.frame_timer()); });
    platform::os::QuitSignals quit_signals(&app);
    // Ends before the window and the application: KWin's script is unloaded while the bus
    // connection still stands, after whichever way the loop was ended.
    platform::SessionLink session(&app, window.cursor_choice, window.v,
                                  backend->session_needs(hard_esc->present()),
                                  backend->mutter_pacing());
    // What the compositor reports of full screen goes the backend's way, which weighs it
    // against what it watches itself.
    QObject::connect(&session, &platform::SessionLink::full_screen_reported,
                     [&backend](const std::optional<QRect>& covered) {
                         backend->compositor_full_screen(covered);
                     });
    return app.exec();
}
