// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devices/AudioSource.h"
#include "devices/CueSheetInput.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

class DiscImage;
struct Cd;

// Turns a cue sheet into a disc image's layout. Files are laid end to end; within a file each
// track owns the sectors from its INDEX 00 (or INDEX 01) up to the next track's, with the
// block size of its mode, so data tracks of 2048-byte sectors keep the audio after them in
// place.
class CueSheetLoader
{
public:
    // `error` receives the reason when load() fails.
    CueSheetLoader(DiscImage& image, QString* error) : m_image(image), m_error(*error) {}

    bool load(const QString& cuePath);

private:
    struct SheetTrack
    {
        int number = 0;
        QString fileName;
        QByteArray rawFileName; // as the sheet spells it, in whatever code page
        bool audio = true;
        int blockSize = AudioSource::BytesPerFrame;
        long index0 = -1;
        long index1 = -1;
        long pregap = 0; // silence not in any file
        long postgap = 0;
    };

    bool fail(const QString& message);
    // A refusal of what the sheet says at `line` (none when 0), named as the sheet's own
    // problems are: "<sheet>, line 7: ...".
    bool failAt(int line, const QString& problem);
    CueSheetScan::TrackLines linesOf(int track) const;
    bool readSheet(const QString& cuePath, QByteArray* text);
    void readCdText(Cd* cd, int trackCount);
    bool readTracks(Cd* cd, int trackCount);
    QString resolve(const QString& directory, QString name) const;
    bool addExtent(std::int64_t frames, int file, std::int64_t byteOffset, int line);
    bool layOut(const QString& directory);
    bool layOutFile(const QString& directory, size_t first, size_t last);

    DiscImage& m_image;
    QString& m_error;
    QString m_cuePath;
    CueSheetScan m_scan;
    std::vector<SheetTrack> m_tracks;
    size_t m_nextFileLine = 0;
    std::int64_t m_position = 0;
};
