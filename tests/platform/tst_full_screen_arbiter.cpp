// SPDX-License-Identifier: GPL-3.0-or-later
// Which full-screen report counts: the compositor's while it reports, else the backend's own
// watch, each change told once.
#include "tevaro/platform/full_screen_arbiter.h"

#include <QtTest>

#include <optional>
#include <vector>

using namespace tevaro::platform;

namespace {

// One report: from the compositor (a rectangle, or std::nullopt when it stops reporting) or
// from the backend's own watch.
struct Report {
    bool compositor;
    // An empty rectangle says nothing is full screen, while std::nullopt says the source gives no
    // report at all. Only a compositor report may hold std::nullopt, since reports() dereferences
    // this for the own watch.
    std::optional<QRect> covered;
};

Report compositor(const QRect& r) {
    return {true, r};
}
Report compositor_stops() {
    return {true, std::nullopt};
}
Report own(const QRect& r) {
    return {false, r};
}

using Reports = std::vector<Report>;
// What each report made the arbiter tell: std::nullopt where it told nothing.
using Told = std::vector<std::optional<QRect>>;

const QRect LEFT(0, 0, 1920, 1080);
const QRect RIGHT(1920, 0, 1280, 1024);
// A default QRect has no area. Told as a value it means "full screen ended", which differs from
// std::nullopt, "nothing told".
const QRect NONE;

} // namespace

// QFETCH and addColumn carry these through QVariant, and the macro has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Reports)
Q_DECLARE_METATYPE(Told)

class TestFullScreenArbiter : public QObject {
    Q_OBJECT
private slots:
    void reports_data();
    void reports();
};

void TestFullScreenArbiter::reports_data() {
    QTest::addColumn<Reports>("reports");
    QTest::addColumn<Told>("told");
    QTest::newRow("own watch alone: in, same again, out")
        << Reports{own(LEFT), own(LEFT), own(NONE)} << Told{LEFT, std::nullopt, NONE};
    // A new arbiter already counts as having told "none", so a first empty report is no change.
    QTest::newRow("own watch, nothing full screen from the start")
        << Reports{own(NONE)} << Told{std::nullopt};
    QTest::newRow("compositor alone: in, moved, out")
        << Reports{compositor(LEFT), compositor(RIGHT), compositor(NONE)}
        << Told{LEFT, RIGHT, NONE};
    // A native Wayland window the XWayland watch cannot see.
    QTest::newRow("compositor says full screen, own watch says none")
        << Reports{compositor(LEFT), own(NONE)} << Told{LEFT, std::nullopt};
    QTest::newRow("compositor says none over the own watch's window")
        << Reports{own(LEFT), compositor(NONE)} << Told{LEFT, NONE};
    QTest::newRow("own watch ignored while the compositor reports")
        << Reports{compositor(NONE), own(LEFT), own(RIGHT)}
        << Told{std::nullopt, std::nullopt, std::nullopt};
    // The own watch's LEFT is kept though not told. When the compositor stops, LEFT is compared
    // with the last told NONE and goes out as a change.
    QTest::newRow("compositor stops: the own watch's state counts again")
        << Reports{compositor(NONE), own(LEFT), compositor_stops()}
        << Told{std::nullopt, std::nullopt, LEFT};
    // Falling back gives LEFT, which was the last thing told, so the switch of source stays
    // silent.
    QTest::newRow("compositor stops on the same area the own watch has")
        << Reports{own(LEFT), compositor(LEFT), compositor_stops()}
        << Told{LEFT, std::nullopt, std::nullopt};
    // With no report yet from the own watch, the fallback is NONE, so stopping ends RIGHT before
    // LEFT arrives.
    QTest::newRow("compositor stops, then the own watch reports")
        << Reports{compositor(RIGHT), compositor_stops(), own(LEFT)} << Told{RIGHT, NONE, LEFT};
    QTest::newRow("compositor back after stopping")
        << Reports{compositor(LEFT), compositor_stops(), compositor(LEFT)}
        << Told{LEFT, NONE, LEFT};
}

void TestFullScreenArbiter::reports() {
    QFETCH(Reports, reports);
    QFETCH(Told, told);
    // The loop indexes told by the position in reports, so a row with unequal lengths must fail
    // here first.
    QCOMPARE(reports.size(), told.size());
    // One arbiter serves the whole row, as each answer depends on the reports before it.
    FullScreenArbiter arbiter;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const Report& r = reports[i];
        const std::optional<QRect> now =
            r.compositor ? arbiter.compositor(r.covered) : arbiter.own(*r.covered);
        // The optionals are compared whole, so an arbiter that tells NONE where silence is
        // expected fails. The index in the message counts from 0.
        QVERIFY2(now == told[i], qPrintable(QStringLiteral("report %1").arg(i)));
    }
}

QTEST_GUILESS_MAIN(TestFullScreenArbiter)
#include "tst_full_screen_arbiter.moc"
