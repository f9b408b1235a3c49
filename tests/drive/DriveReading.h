// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated drive as the program opens it, a whole disc read from a source as the reader
// reads it, and what the drive's log says of it: shared by the drive tests and benchmarks.
#pragma once

#include "devices/DigitalDriver.h"
#include "devices/DriveSource.h"
#include "tests/fakedrive/FakeDrive.h"

#include <QByteArray>
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

namespace driveTest {

inline const QString Drive = QStringLiteral("/dev/sr0");

// The whole disc, lead-in silence included, as the reader asks for it: a fifth of a second at a
// time, asking again where the source gave less.
inline QByteArray readAll(AudioSource& source)
{
    const DiscToc toc = source.toc();
    QByteArray audio;
    constexpr int Chunk = 15;
    std::vector<std::uint8_t> buffer(std::size_t(Chunk) * AudioSource::BytesPerFrame);
    for (int frame = 0; frame < toc.leadOutFrame;) {
        const int count = std::min(Chunk, toc.leadOutFrame - frame);
        const int got = source.read(frame, count, buffer.data());
        if (got < 0 || got > count)
            return {};
        audio.append(reinterpret_cast<const char*>(buffer.data()),
                     qsizetype(got) * AudioSource::BytesPerFrame);
        frame += got;
    }
    return audio;
}

inline QByteArray frameBytes(const QByteArray& disc, int frame)
{
    return disc.mid(qsizetype(frame) * AudioSource::BytesPerFrame, AudioSource::BytesPerFrame);
}

inline std::unique_ptr<DriveSource> openDrive(int speed = 4)
{
    QString error;
    auto source = DriveSource::open(Drive, speed, &error);
    if (!source)
        qWarning().noquote() << error;
    return source;
}

// The digital driver the program makes for the simulated drive, capped at `speed`.
inline std::unique_ptr<CdAudioDriver> driveDriver(int speed = 4)
{
    return std::make_unique<DigitalDriver>(
        [speed] {
            QString error;
            auto source = DriveSource::open(Drive, speed, &error);
            if (!source)
                throw std::runtime_error(error.toStdString());
            return source;
        },
        Drive);
}

// Whether the drive answered any command with this sense (or errno) in its log.
inline bool drivenFor(const FakeDrive& drive, const QString& result)
{
    const QList<FakeDrive::LogEntry> log = drive.log();
    return std::any_of(log.begin(), log.end(), [&](const FakeDrive::LogEntry& entry) {
        return entry.result.contains(result);
    });
}

inline bool readOutsideTheDisc(const FakeDrive& drive)
{
    return drivenFor(drive, QStringLiteral("sense=5/21"));
}

} // namespace driveTest
