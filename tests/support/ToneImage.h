// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "player/DiscText.h"
#include "tests/support/ToneDisc.h"

#include <QFile>
#include <QString>
#include <vector>

// Discs that are more than audio, made from the tone disc's sectors.
struct ToneSheet
{
    // This track's sectors are a data track (MODE1/2352); 0: all audio.
    int dataTrack = 0;
    // Track 1's first two seconds are its pregap (INDEX 00 00:00:00, INDEX 01 00:02:00): a
    // hidden track before track 1, which is then the tone disc's second track. The drive's
    // sectors keep the tone disc's places, so every sample still says where it lies.
    bool hiddenTrack = false;
    // An Enhanced CD: after the audio, a second session ("REM SESSION 02") with one data track
    // of this many sectors in a file of its own, "data.bin"; 0: none.
    int dataSessionFrames = 0;
};

// The tone disc (ToneDisc.h) as a single-file BIN/CUE image, "tone.cue" and "tone.bin" in
// `directory`: the file holds the disc from track 1's first sector on, two seconds a track.
// `names`, when given, go into the cue sheet as its TITLE and PERFORMER lines (CD-Text).
inline bool writeToneImage(const QString& directory, int trackCount, QString* cuePath,
                           const DiscText& names = {}, const ToneSheet& layout = {})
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
    const int hidden = layout.hiddenTrack ? 1 : 0;
    for (int track = 1; track + hidden <= trackCount; ++track) {
        const int seconds = (track + hidden - 1) * ToneDisc::TrackFrames / kFramesPerSecond;
        sheet += QStringLiteral("  TRACK %1 %2\n")
                     .arg(track, 2, 10, QLatin1Char('0'))
                     .arg(track == layout.dataTrack ? "MODE1/2352" : "AUDIO")
                     .toLatin1();
        if (track == 1 && hidden)
            sheet += "    INDEX 00 00:00:00\n";
        sheet += QStringLiteral("    INDEX 01 00:%1:00\n")
                     .arg(seconds, 2, 10, QLatin1Char('0'))
                     .toLatin1();
        if (track <= names.trackTitles.size())
            sheet += "    TITLE " + quoted(names.trackTitles[track - 1]);
    }
    if (layout.dataSessionFrames > 0) {
        QFile dataFile(directory + QStringLiteral("/data.bin"));
        const QByteArray sectors(qsizetype(layout.dataSessionFrames) * AudioSource::BytesPerFrame,
                                 '\x5a');
        if (!dataFile.open(QIODevice::WriteOnly) || dataFile.write(sectors) != sectors.size())
            return false;
        sheet += QStringLiteral("REM SESSION 02\nFILE \"data.bin\" BINARY\n  TRACK %1 "
                                "MODE1/2352\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n")
                     .arg(trackCount + 1, 2, 10, QLatin1Char('0'))
                     .toLatin1();
    }
    *cuePath = directory + QStringLiteral("/tone.cue");
    QFile cue(*cuePath);
    return cue.open(QIODevice::WriteOnly) && cue.write(sheet) == sheet.size();
}
