// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the desktop's icons of the player, drawn by the very code that draws the window's own
// icon: make-icons OUTDIR SIZE... writes OUTDIR/SIZExSIZE/apps/zeltrix-cdplayer.png for each.
#include "window/Glyphs.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3) {
        std::fputs("usage: make-icons OUTDIR SIZE...\n", stderr);
        return 2;
    }
    for (qsizetype i = 2; i < args.size(); ++i) {
        bool ok = false;
        const int size = args[i].toInt(&ok);
        if (!ok || size < 16 || size > 1024) {
            std::fprintf(stderr, "make-icons: not a size: %s\n", qPrintable(args[i]));
            return 2;
        }
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(args[1]).arg(size);
        if (!QDir().mkpath(folder) ||
            !WindowIconImage(size).save(folder + QStringLiteral("/zeltrix-cdplayer.png"))) {
            std::fprintf(stderr, "make-icons: cannot write %s\n", qPrintable(folder));
            return 1;
        }
    }
    return 0;
}
