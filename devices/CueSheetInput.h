// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a cue sheet says, read and checked before libcue parses it, and the files it names,
// found by the bytes the sheet spells them with.
#include <QByteArray>
#include <QString>
#include <vector>

// A sheet as one pass over its lines sees it: what libcue does not keep (the type of each FILE
// line) and what it would read as something else.
struct CueSheetScan
{
    struct FileLine
    {
        QByteArray name; // the bytes between the quotes, as libcue hands them over too
        QByteArray type;
        int line = 0;
    };
    std::vector<FileLine> files;
    int trackLines = 0;
    // Where each TRACK and what belongs to it stands, counted from 1 (0: the track has none), in
    // the sheet's order, which is how libcue numbers the tracks; for refusals that name a line.
    struct TrackLines
    {
        int track = 0;
        int index0 = 0;
        int index1 = 0;
        int pregap = 0;
        int postgap = 0;
    };
    std::vector<TrackLines> tracks;
    // The first line that names a track number, an index number or a time no CD can have,
    // described for the error box ("line 3: ..."); empty when there is none. libcue reads such
    // lines as something else: "INDEX 01 -1:00:00" as one minute, "00:99:99" as 1:40:24; it
    // numbers tracks by their order whatever TRACK says, and keeps INDEX n in a fixed table.
    QString problem;
};

// Words are split as libcue's scanner splits them: at blanks, tabs and carriage returns, a
// quoted text being one word. Times may also be a plain count of frames, as libcue reads them.
CueSheetScan scanCueSheet(const QByteArray& sheet);

// The file a sheet names, looked up by the name's bytes as they stand (backslashes read as
// slashes), in place and then beside the sheet; empty when neither exists. Sheets copied from
// Windows archives name their files in code page 1254 bytes and the files were unpacked under
// those very bytes, which no decoded and re-encoded name gives back.
QByteArray findFileByRawName(const QString& sheetFolder, const QByteArray& rawName);
