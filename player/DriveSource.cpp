// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/DriveSource.h"

#include "player/CdDrives.h"

#include <QFileInfo>
#include <cstring>
#include <utility>

namespace {

// A scratched sector is tried this often before it plays as silence; the sectors after it in the
// same scratch are tried once each.
constexpr int kReadTries = 3;
// Sixteen seconds ahead: at a 4x cap the drive reads for about four seconds, then rests for
// twelve, long enough to spin down.
constexpr std::size_t kDriveReadAheadBytes =
    std::size_t(16 * kFramesPerSecond) * AudioSource::BytesPerFrame;

} // namespace

DriveSource::DriveSource(const QString& devicePath, int readSpeed) : m_drive(devicePath, readSpeed)
{}

std::unique_ptr<DriveSource> DriveSource::open(const QString& devicePath, int readSpeed,
                                               QString* error)
{
    const QString path = devicePath.isEmpty() ? firstCdDrive() : devicePath;
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("No CD drive was found");
        return nullptr;
    }
    if (!QFileInfo::exists(path)) {
        if (error)
            *error = QStringLiteral("The drive %1 does not exist").arg(path);
        return nullptr;
    }
    return std::unique_ptr<DriveSource>(new DriveSource(path, readSpeed));
}

void DriveSource::publish() const
{
    if (const QString problem = m_drive.takeProblem(); !problem.isEmpty())
        warnOnce(problem);
    std::lock_guard lock(m_state);
    if (m_toc != m_drive.toc())
        m_warnedTrack = 0; // another disc: its scratches are news
    m_toc = m_drive.toc();
    m_discText = m_drive.discText();
    m_trayOpen = m_drive.state() == DriveHandle::State::TrayOpen;
}

void DriveSource::warnOnce(const QString& text) const
{
    std::lock_guard lock(m_state);
    m_warning = text;
}

bool DriveSource::doorOpen() const
{
    m_drive.look();
    publish();
    std::lock_guard lock(m_state);
    return m_trayOpen;
}

DiscToc DriveSource::toc() const
{
    std::lock_guard lock(m_state);
    return m_toc;
}

DiscText DriveSource::discText() const
{
    std::lock_guard lock(m_state);
    return m_discText;
}

QString DriveSource::errorText() const
{
    std::lock_guard lock(m_state);
    return m_error;
}

QString DriveSource::takeWarning()
{
    std::lock_guard lock(m_state);
    return std::exchange(m_warning, QString());
}

std::size_t DriveSource::readAheadBytes() const
{
    return kDriveReadAheadBytes;
}

// One sector of a scratch: 1 when read, 0 when given up on, -1 when the disc went away.
int DriveSource::readSector(int sector, std::uint8_t* out)
{
    const int tries = m_inScratch ? 1 : kReadTries;
    for (int attempt = 0; attempt < tries; ++attempt) {
        switch (m_drive.readAudio(sector, 1, out)) {
        case DriveHandle::ReadResult::Ok:
            m_inScratch = false;
            return 1;
        case DriveHandle::ReadResult::Lost:
            return -1;
        case DriveHandle::ReadResult::Unreadable:
            break;
        }
    }
    std::memset(out, 0, BytesPerFrame);
    m_inScratch = true;
    return 0;
}

int DriveSource::read(int frame, int count, std::uint8_t* out)
{
    const DiscToc disc = m_drive.toc();
    if (disc.empty()) {
        publish();
        return -1; // no disc (any more): the caller looks at the drive and stops quietly
    }
    // Track by track: lead-in, lead-out, the gap between sessions and data sectors have no
    // audio to give, and nothing outside the disc's audio is ever asked of the drive. Track 1's
    // pregap is its audio from LSN 0 on (a hidden track, on some discs).
    int done = 0;
    while (done < count) {
        const int absolute = frame + done;
        const int track = absolute < kLeadInFrames ? -1 : disc.trackIndexAt(absolute);
        std::uint8_t* target = out + std::ptrdiff_t(done) * BytesPerFrame;
        if (track < 0 || !disc.tracks[size_t(track)].audio) {
            std::memset(target, 0, BytesPerFrame);
            ++done;
            continue;
        }
        const int trackEnd = disc.trackEndFrame(track);
        const int run = std::min(count - done, trackEnd - absolute);
        const int sector = absolute - kLeadInFrames;
        // Inside a scratch the sectors are read one by one until the disc reads again.
        DriveHandle::ReadResult result = DriveHandle::ReadResult::Unreadable;
        if (!m_inScratch) {
            result = m_drive.readAudio(sector, run, target);
            if (result == DriveHandle::ReadResult::Lost && m_drive.toc() == disc)
                result = m_drive.readAudio(sector, run, target); // the drive told of a change
        }
        if (result == DriveHandle::ReadResult::Lost) {
            publish();
            return -1;
        }
        if (result == DriveHandle::ReadResult::Unreadable) {
            for (int i = 0; i < run; ++i) {
                const int got = readSector(sector + i, target + std::ptrdiff_t(i) * BytesPerFrame);
                if (got < 0) {
                    publish();
                    return -1;
                }
                if (got == 0 && disc.firstTrack + track != m_warnedTrack) {
                    m_warnedTrack = disc.firstTrack + track;
                    warnOnce(QStringLiteral("Track %1 could not be read everywhere: the "
                                            "unreadable parts play as silence")
                                 .arg(m_warnedTrack));
                }
            }
        }
        done += run;
    }
    return count;
}

bool DriveSource::eject()
{
    const bool ejected = m_drive.eject();
    publish();
    return ejected;
}

bool DriveSource::closeTray()
{
    const bool closed = m_drive.closeTray();
    m_drive.look();
    publish();
    return closed;
}
