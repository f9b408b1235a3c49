// SPDX-License-Identifier: GPL-3.0-or-later
// The work the UI thread does at every poll while a disc plays (every 200 ms): one Ticker step
// of the real main window over a simulated drive, averaged.
//   QT_QPA_PLATFORM=offscreen build/bench/bench_poll
#include "desktop/CommandLine.h"
#include "shared/PlayerModel.h"
#include "tests/support/SimulatedDrive.h"
#include "window/Cd.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("ZELTRIX_CATALOG", dir.filePath(QStringLiteral("zeltrix.ini")).toLocal8Bit());

    auto owned = std::make_unique<SimulatedDrive>();
    SimulatedDrive* drive = owned.get();
    drive->insertDisc(SimulatedDrive::audioDisc({300, 300, 300, 300, 300, 300, 300, 300}));
    TCDForm form(std::move(owned), CommandLine{});
    form.show();
    form.TickerTimer(); // loads the disc; the stopped layout sends Play
    drive->advance(200);
    form.TickerTimer(); // now playing
    if (form.model().PlayerState != psPlaying) {
        std::fprintf(stderr, "the simulated disc does not play\n");
        return 1;
    }

    constexpr int steps = 5000; // 1000 s of playing: several track ends on the way
    QElapsedTimer timer;
    qint64 worst = 0;
    qint64 total = 0;
    for (int i = 0; i < steps; ++i) {
        drive->advance(200);
        timer.start();
        form.TickerTimer();
        const qint64 ns = timer.nsecsElapsed();
        total += ns;
        worst = std::max(worst, ns);
        app.processEvents(); // lets the labels repaint as they would between ticks
    }
    std::printf("poll step while playing: mean %.3f ms, worst %.3f ms over %d steps\n",
                total / 1e6 / steps, worst / 1e6, steps);
    return 0;
}
