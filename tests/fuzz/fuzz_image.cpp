// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary cue sheets to the image loader, next to a small BIN and WAVE it may name,
// and plays a little of every image it accepts.

#include "devices/DiscImage.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

QTemporaryDir& folder()
{
    static QTemporaryDir dir = [] {
        QTemporaryDir made;
        QFile bin(made.filePath(QStringLiteral("a.bin")));
        if (bin.open(QIODevice::WriteOnly)) {
            QByteArray sectors(30 * AudioSource::BytesPerFrame, '\0');
            for (qsizetype i = 0; i < sectors.size(); ++i)
                sectors[i] = char(i * 7);
            bin.write(sectors);
        }
        QFile text(made.filePath(QStringLiteral("b.flac")));
        if (text.open(QIODevice::WriteOnly))
            text.write("not a sound file\n");
        return made;
    }();
    return dir;
}

} // namespace

// libcue loses a few allocations when a sheet fails to parse; that is its leak, not ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libcue.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString cuePath = folder().filePath(QStringLiteral("image.cue"));
    QFile cue(cuePath);
    if (!cue.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    cue.write(reinterpret_cast<const char*>(data), qint64(size));
    cue.close();

    QString error;
    const auto image = DiscImage::open(cuePath, &error);
    if (!image)
        return 0;
    const DiscToc toc = image->toc();
    std::vector<std::uint8_t> buffer(4 * AudioSource::BytesPerFrame);
    for (const TocTrack& track : toc.tracks) {
        image->read(track.startFrame - 2, 4, buffer.data());
        image->title();
    }
    image->read(toc.leadOutFrame - 2, 4, buffer.data());
    image->trackTitle(1);
    image->eject();
    image->closeTray();
    return 0;
}
