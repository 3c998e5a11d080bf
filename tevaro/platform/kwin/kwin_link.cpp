// SPDX-License-Identifier: GPL-3.0-or-later
// KWin's cursor link: the script's life across KWin's restarts, and its traces in tevaro.kwin.
#include "kwin_link.h"

#include "../../companion/cursor_choice.h"
#include "../bus/companion_service.h"
#include "../bus/owner_watch.h"
#include "kwin_log.h"
#include "kwin_script.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdlib>

namespace tevaro::platform::kwin {

namespace {
// A KWin that has just taken its name exports its scripting within moments; it is asked again
// this often, for about a minute (a slow start), then the toolkit's cursor stays.
constexpr int SCRIPT_RETRY_MS = 250;
constexpr int SCRIPT_TRIES = 240;

// The toolkit ends the process with exit() when it loses its X display, past every destructor
// on the stack: the script KWin holds would stay, reporting to nobody. It is unloaded from an
// exit handler then. (A lost Wayland connection ends the process with _exit(), which runs
// nothing; under Plasma that mostly means KWin went, and the script with it.)
KWinScript* script_at_exit = nullptr;
QThread* script_thread = nullptr;

void unload_at_exit() {
    // Only on the thread that drives the script: an exit() elsewhere would race it.
    if (script_at_exit && QThread::currentThread() == script_thread)
        script_at_exit->unload();
}
} // namespace

KWinLink::KWinLink(bus::CompanionService& service, CursorChoice& cursor, QCoreApplication* app,
                   QObject* parent)
    : QObject(parent), service_(service), cursor_(cursor),
      script_(std::make_unique<KWinScript>(service.bus())) {
    static const bool exit_hooked = std::atexit(unload_at_exit) == 0;
    if (exit_hooked) {
        script_at_exit = script_.get();
        script_thread = QThread::currentThread();
    }
    script_retry_.setSingleShot(true);
    script_retry_.setInterval(SCRIPT_RETRY_MS);
    connect(&script_retry_, &QTimer::timeout, this, &KWinLink::load_script);
    watch_ = new bus::OwnerWatch(QLatin1String(KWIN_SERVICE), service_.bus(), this);
    connect(watch_, &bus::OwnerWatch::gone, this, &KWinLink::kwin_gone);
    connect(watch_, &bus::OwnerWatch::arrived, this, &KWinLink::kwin_arrived);
    watch_->start();
    if (watch_->owner().isEmpty())
        qCInfo(kwin_log) << "KWin is not on the bus; the cursor script waits for it";
    connect(app, &QCoreApplication::aboutToQuit, this, [this] {
        script_retry_.stop();
        script_->unload();
    });
}

KWinLink::~KWinLink() {
    if (script_at_exit == script_.get())
        script_at_exit = nullptr;
    script_retry_.stop();
    script_.reset();
}

bool KWinLink::script_loaded() const {
    return script_->loaded();
}

void KWinLink::kwin_gone(const QString& old_owner) {
    qCInfo(kwin_log).noquote() << "KWin" << old_owner << "gone; the toolkit's cursor serves";
    script_retry_.stop();
    service_.trust_cursor_from(QString());
    // Without KWin the last report goes stale: back to the toolkit's position.
    cursor_.forget();
    script_->forget();
}

void KWinLink::kwin_arrived(const QString& owner) {
    qCInfo(kwin_log).noquote() << "KWin arrived as" << owner;
    // Trusted before the load: the script reports as soon as it runs.
    service_.trust_cursor_from(owner);
    script_tries_ = 0;
    load_script();
}

void KWinLink::load_script() {
    qCInfo(kwin_log).noquote() << "loading the cursor script into KWin" << watch_->owner();
    if (script_->load(cursor_script(
            QLatin1String(bus::COMPANION_SERVICE), QLatin1String(bus::COMPANION_PATH),
            QLatin1String(bus::COMPANION_INTERFACE), QCoreApplication::applicationPid()))) {
        qCInfo(kwin_log).noquote() << "cursor script running, from" << script_->file_path();
        return;
    }
    // A refusal, or no answer, is final; only a scripting not exported yet is waited for.
    if (!script_->scripting_missing()) {
        qCInfo(kwin_log).noquote().nospace() << "cursor script not loaded (" << script_->failure()
                                             << "); the toolkit's cursor serves";
        return;
    }
    if (++script_tries_ < SCRIPT_TRIES) {
        qCInfo(kwin_log).nospace() << "KWin's scripting is not there yet; try " << script_tries_ + 1
                                   << " of " << SCRIPT_TRIES << " in " << SCRIPT_RETRY_MS << " ms";
        script_retry_.start();
        return;
    }
    qCInfo(kwin_log) << "KWin exported no scripting after" << SCRIPT_TRIES
                     << "tries; the toolkit's cursor serves";
}

} // namespace tevaro::platform::kwin
