// SPDX-License-Identifier: GPL-3.0-or-later
// The real frame loop while passages of growing length and kind come up and stay: the longest
// gaps between frames and between Escape polls, and the program's share of a core.
#include "tevaro/app/hard_esc.h"
#include "tevaro/companion/manual_watcher.h"
#include "tevaro/narration/content.h"
#include "tevaro/narration/lines.h"
#include "tevaro/platform/backend.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace tevaro;

namespace {

// Monotonic microseconds since the benchmark began.
QElapsedTimer g_clock;
qint64 now_us() {
    return g_clock.nsecsElapsed() / 1000;
}

// CPU seconds of this process, every thread (the layout worker too).
double own_cpu_s() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of another process, from /proc; 0 when it cannot be read.
double proc_cpu_s(long pid) {
    if (pid <= 0)
        return 0;
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray s = f.readAll();
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return (fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// Never pressed; records when it was asked.
class RecordingKeys : public platform::os::KeyStateSource {
public:
    explicit RecordingKeys(std::vector<qint64>* polls) : polls_(polls) {}
    std::uint16_t async_key_state(int) override {
        polls_->push_back(now_us());
        return 0;
    }

private:
    std::vector<qint64>* polls_;
};

struct Case {
    const char* kind;
    int chars;
    QString text;
};

QString make_text(const char* kind, int n) {
    const QByteArray k(kind);
    QString s;
    s.reserve(n + 8);
    for (int i = 0; s.size() < n; ++i) {
        if (k == "book passage") // Korean words of 2 to 5 syllables, a line break every 60
            s += (i % 60 == 59)                ? QStringLiteral("<br>")
                 : (i % 7 == 3 || i % 11 == 6) ? QString(QLatin1Char(' '))
                                               : QString(QChar(0xAC00 + (i * 37) % 11172));
        else if (k == "Hangul, no spaces")
            s += QChar(0xAC00 + (i * 7) % 11172);
        else if (k == "Hangul words")
            s += (i % 6 == 5) ? QChar(' ') : QChar(0xAC00 + (i * 7) % 11172);
        else if (k == "Chinese, no spaces")
            s += QChar(0x4E00 + (i * 13) % 20000);
        else if (k == "ASCII, no spaces")
            s += QChar('a' + i % 26);
        else if (k == "ASCII words")
            s += (i % 6 == 5) ? QChar(' ') : QChar('a' + i % 26);
    }
    return s;
}

struct Result {
    double max_frame_gap_ms = 0;
    double max_poll_gap_ms = 0;
    double frame_gap_at_ms = 0; // where in the hold each longest gap ended
    double poll_gap_at_ms = 0;
    double arrival_frame_gap_ms = 0; // the longest gaps in the first 0.5 s, while it is laid out
    double arrival_poll_gap_ms = 0;
    double cpu_pct = 0;
    double x_pct = 0;
    double first_bubble_ms = -1;
    int frames = 0;
    bool cut = false;
    int bubble_h = 0;
};

// The longest gap between successive times in [from, to], and where it ended (ms from from).
double max_gap_ms(const std::vector<qint64>& t, qint64 from, qint64 to, double* at_ms = nullptr) {
    qint64 last = -1, gap = 0, at = 0;
    for (qint64 v : t) {
        if (v < from || v > to)
            continue;
        if (last >= 0 && v - last > gap) {
            gap = v - last;
            at = v - from;
        }
        last = v;
    }
    if (at_ms)
        *at_ms = at / 1000.0;
    return gap / 1000.0;
}

} // namespace

int main(int argc, char** argv) {
    g_clock.start();
    // Arguments: seconds each passage stays, pid of the X server (0: not measured).
    const double hold_s = argc > 1 ? std::atof(argv[1]) : 4.0;
    const long x_pid = argc > 2 ? std::atol(argv[2]) : 0;
    // The fallback list: short lines for the warm-up.
    TEVARO_LINES = fallback_entries();
    CORVANE_MANUAL_LINES = build_lines_from_tevaro(TEVARO_LINES);
    QApplication app(argc, argv);

    std::vector<Case> cases;
    cases.push_back({"book passage", 360, {}});
    for (const char* kind : {"Hangul, no spaces", "Hangul words", "Chinese, no spaces",
                             "ASCII, no spaces", "ASCII words"})
        for (int n : {1000, 10000, 100000, 1000000})
            cases.push_back({kind, n, {}});
    cases.push_back({"book passage", 360, {}});
    for (Case& c : cases)
        c.text = make_text(c.kind, c.chars);

    std::vector<qint64> frames, polls;
    frames.reserve(1 << 16);
    polls.reserve(1 << 16);
    ManualWatcher w;
    // The overlay as the program has it on this desktop (under Xvfb: the X11 one).
    const std::unique_ptr<platform::DesktopBackend> backend =
        platform::make_backend(platform::choose_backend(platform::read_session_facts(argc, argv)));
    backend->prepare_overlay(w);
    w.show();
    w.raise();
    HardEsc esc(&app, std::make_unique<RecordingKeys>(&polls));
    QObject::connect(w.frame_timer(), &QTimer::timeout, [&] { frames.push_back(now_us()); });

    std::vector<Result> results(cases.size());
    int current = -1;
    qint64 case_start = 0;
    double cpu_start = 0, x_start = 0;
    // After the backend's own work on each frame: notes the first frame that shows the bubble.
    struct Watch : FrameHook {
        std::function<void(const Scene&)> seen;
        FrameHook* backend = nullptr;
        void frame(const Scene& s) override {
            if (backend)
                backend->frame(s);
            seen(s);
        }
    } watch;
    watch.backend = w.frame_hook();
    watch.seen = [&](const Scene& s) {
        if (current >= 0 && results[current].first_bubble_ms < 0 && !s.bubble.isEmpty() &&
            s.bubble_text == w.say_text)
            results[current].first_bubble_ms = (now_us() - case_start) / 1000.0;
    };
    w.set_frame_hook(&watch);

    auto finish = [&] {
        Result& r = results[current];
        const qint64 end = now_us();
        r.max_frame_gap_ms = max_gap_ms(frames, case_start, end, &r.frame_gap_at_ms);
        r.max_poll_gap_ms = max_gap_ms(polls, case_start, end, &r.poll_gap_at_ms);
        r.arrival_frame_gap_ms = max_gap_ms(frames, case_start, case_start + 500'000); // us
        r.arrival_poll_gap_ms = max_gap_ms(polls, case_start, case_start + 500'000);
        const double wall = (end - case_start) / 1e6;
        r.cpu_pct = 100.0 * (own_cpu_s() - cpu_start) / wall;
        r.x_pct = x_pid ? 100.0 * (proc_cpu_s(x_pid) - x_start) / wall : 0;
        r.frames = int(std::count_if(frames.begin(), frames.end(),
                                     [&](qint64 t) { return t >= case_start && t <= end; }));
        r.cut = w.bubble_layout.cut();
        r.bubble_h = w.bubble_layout.size().h;
    };
    QTimer step;
    QObject::connect(&step, &QTimer::timeout, [&] {
        if (current >= 0)
            finish();
        if (++current >= int(cases.size())) {
            app.quit();
            return;
        }
        case_start = now_us();
        cpu_start = own_cpu_s();
        x_start = proc_cpu_s(x_pid);
        // Straight into the bubble, and no book line for the rest of the hold.
        w.last_say = 0;
        w.say(cases[current].text);
        w.last_manual_say = now_ms();
    });
    // The book's own first lines come and go during the warm-up.
    QTimer::singleShot(2000, [&] { step.start(int(hold_s * 1000)); });
    app.exec();
    w.set_frame_hook(nullptr);
    backend->end();

    std::printf(
        "| passage | characters | longest frame gap ms | longest Escape poll gap ms | "
        "program %% of a core | X server %% of a core | bubble after ms | frames/s | "
        "cut | bubble h px | longest gaps end at ms | frame, poll gap in first 0.5 s ms |\n");
    std::printf("|---|--:|--:|--:|--:|--:|--:|--:|---|--:|--:|--:|\n");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Result& r = results[i];
        std::printf("| %s | %d | %.1f | %.1f | %.1f | %.1f | %.0f | %.1f | %s | %d | %.0f, %.0f | "
                    "%.1f, %.1f |\n",
                    cases[i].kind, int(cases[i].text.size()), r.max_frame_gap_ms, r.max_poll_gap_ms,
                    r.cpu_pct, r.x_pct, r.first_bubble_ms, r.frames / hold_s, r.cut ? "yes" : "no",
                    r.bubble_h, r.frame_gap_at_ms, r.poll_gap_at_ms, r.arrival_frame_gap_ms,
                    r.arrival_poll_gap_ms);
    }
    return 0;
}
