// SPDX-License-Identifier: GPL-3.0-or-later
// How long ReadCatalog and WriteCatalog take on a large catalog: 10,000 named discs of 15 tracks.
// Put the catalog on a RAM disk to leave out the disk's own flush time:
//   build/bench/bench_catalog /dev/shm
#include "catalog/Catalog.h"
#include "catalog/IniFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

namespace {

QString discId(int n)
{
    return QStringLiteral("%1").arg(n, 60, 10, QLatin1Char('0')); // 15 tracks: 60 digits
}

TDiscRecord namedDisc(int n)
{
    TDiscRecord disc;
    disc.TrackCount = 15;
    disc.Title.assign("Alb\xFCm " + QByteArray::number(n));
    disc.Artist.assign("Sanat\xE7\xFD " + QByteArray::number(n));
    for (int k = 1; k <= 15; ++k)
        disc.trackRef(k).Name.assign("Par\xE7"
                                     "a " +
                                     QByteArray::number(k) + " of " + QByteArray::number(n));
    return disc;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir(argc > 1 ? QString::fromLocal8Bit(argv[1]) + QStringLiteral("/zeltrix-XXXXXX")
                               : QString());
    const QString path = dir.filePath(QStringLiteral("zeltrix.ini"));
    qputenv("ZELTRIX_CATALOG", path.toLocal8Bit());

    constexpr int discs = 10000;
    QByteArray content;
    for (int n = 0; n < discs; ++n) {
        const TDiscRecord disc = namedDisc(n);
        content += "[" + discId(n).toLatin1() + "]\r\nCDADI=" + disc.Title.bytes() +
                   "\r\nSANATCI=" + disc.Artist.bytes() + "\r\n";
        for (int k = 1; k <= 15; ++k)
            content += "Track" + QByteArray::number(k) + "=" + disc.track(k).Name.bytes() + "\r\n";
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return 1;
    file.close();
    std::printf("catalog: %d discs, %.1f MB in %s\n", discs, content.size() / 1e6,
                qPrintable(path));

    constexpr int reads = 200;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < reads; ++i) {
        TDiscRecord disc;
        disc.TrackCount = 15;
        ReadCatalog(discId(discs - 1 - (i % 100)), disc); // sections near the end: worst case
    }
    std::printf("ReadCatalog, one disc:  %.2f ms\n", timer.nsecsElapsed() / 1e6 / reads);

    constexpr int writes = 50;
    timer.restart();
    for (int i = 0; i < writes; ++i) {
        TDiscRecord disc = namedDisc(i);
        disc.Title.assign("Yeni " + QByteArray::number(i));
        WriteCatalog(discId(i % 2 ? discs + i : discs / 2 + i), disc); // new and existing
    }
    std::printf("WriteCatalog, one disc: %.2f ms\n", timer.nsecsElapsed() / 1e6 / writes);
    return 0;
}
