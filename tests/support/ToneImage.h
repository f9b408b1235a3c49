// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "player/DiscText.h"
#include "tests/support/ToneDisc.h"

#include <QFile>
#include <QString>
#include <vector>

// The tone disc (ToneDisc.h) as a single-file BIN/CUE image, "tone.cue" and "tone.bin" in
// `directory`: the file holds the disc from track 1's first sector on, two seconds a track.
// `names`, when given, go into the cue sheet as its TITLE and PERFORMER lines (CD-Text).
inline bool writeToneImage(const QString& directory, int trackCount, QString* cuePath,
                           const DiscText& names = {})
{
    ToneDisc disc(trackCount);
    const DiscToc toc = disc.toc();
    const int frames = toc.leadOutFrame - toc.tracks.front().startFrame;
    std::vector<std::uint8_t> data(std::size_t(frames) * AudioSource::BytesPerFrame);
    disc.read(toc.tracks.front().startFrame, frames, data.data());
    QFile bin(directory + QStringLiteral("/tone.bin"));
    if (!bin.open(QIODevice::WriteOnly) || bin.write(reinterpret_cast<const char*>(data.data()),
                                                     qint64(data.size())) != qint64(data.size()))
        return false;

    auto quoted = [](const QString& text) { return '"' + text.toUtf8() + "\"\n"; };
    QByteArray sheet;
    if (!names.title.isEmpty())
        sheet += "TITLE " + quoted(names.title);
    if (!names.performer.isEmpty())
        sheet += "PERFORMER " + quoted(names.performer);
    sheet += "FILE \"tone.bin\" BINARY\n";
    for (int track = 1; track <= trackCount; ++track) {
        const int seconds = (track - 1) * ToneDisc::TrackFrames / kFramesPerSecond;
        sheet += QStringLiteral("  TRACK %1 AUDIO\n    INDEX 01 00:%2:00\n")
                     .arg(track, 2, 10, QLatin1Char('0'))
                     .arg(seconds, 2, 10, QLatin1Char('0'))
                     .toLatin1();
        if (track <= names.trackTitles.size())
            sheet += "    TITLE " + quoted(names.trackTitles[track - 1]);
    }
    *cuePath = directory + QStringLiteral("/tone.cue");
    QFile cue(*cuePath);
    return cue.open(QIODevice::WriteOnly) && cue.write(sheet) == sheet.size();
}
