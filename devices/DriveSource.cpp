// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/DriveSource.h"

#include "devices/DevicesLog.h"

#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

namespace {

using namespace std::chrono_literals;

// A read that goes well takes milliseconds; this bounds one that meets a drive spinning up.
constexpr auto kReadLimit = 10s;
// Where a drive gives up on a damaged sector this quickly, the end of the damage is found to the
// sector; where it takes longer, to within a few sectors (about 50 ms of music).
constexpr auto kQuickFailure = 100ms;
constexpr int kSlowFailurePrecision = 4;
// Inside a damaged stretch, a probe of one sector: long enough for a drive's quick retries, short
// enough that the listener hears silence rather than a clock standing still.
constexpr auto kProbeLimit = 1500ms;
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
    // Device nodes come and go with their drives; anything else that is missing is a mistake.
    const QFileInfo info(devicePath);
    if (!devicePath.isEmpty() && !info.exists() &&
        !info.absoluteFilePath().startsWith(QLatin1String("/dev/"))) {
        if (error)
            *error = QStringLiteral("The drive %1 does not exist").arg(devicePath);
        return nullptr;
    }
    return std::unique_ptr<DriveSource>(new DriveSource(devicePath, readSpeed));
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

std::chrono::milliseconds DriveSource::slowestRead() const
{
    if (!m_damage.active())
        return {};
    // As long as the drive took to fail last time, and a little more; a drive quick to fail
    // needs only a little music ready, so little is given up as silence.
    const auto expected = m_failureTime + m_failureTime / 4 + 50ms;
    return std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(expected),
                      std::chrono::milliseconds(100), std::chrono::milliseconds(kProbeLimit));
}

void DriveSource::warnUnreadable(int track)
{
    if (track == m_warnedTrack)
        return;
    m_warnedTrack = track;
    warnOnce(QStringLiteral("Track %1 could not be read everywhere: the unreadable parts play as "
                            "silence")
                 .arg(track));
}

void DriveSource::conceal(int track, int frame, int count, std::uint8_t* audio)
{
    if (frame != m_concealedUpTo)
        m_concealer.restart(); // not where the last read ended: its samples are no neighbours
    m_concealedUpTo = frame + count;
    if (track != m_concealedTrack)
        tellConcealed();
    m_concealedTrack = track;
    const C2Concealer::Counts counts = m_concealer.conceal(audio, m_c2.data(), count);
    m_concealed.interpolated += counts.interpolated;
    m_concealed.muted += counts.muted;
    if (counts.muted > 0)
        warnUnreadable(track); // music was lost
}

// Once per track, in the log: what the drive flagged as wrong and was hidden.
void DriveSource::tellConcealed()
{
    if (m_concealed.interpolated + m_concealed.muted > 0)
        qCInfo(lcDevices).noquote()
            << QStringLiteral("Track %1: the drive flagged %2 samples as wrong; %3 were drawn "
                              "between their neighbours, %4 muted")
                   .arg(m_concealedTrack)
                   .arg(m_concealed.interpolated + m_concealed.muted)
                   .arg(m_concealed.interpolated)
                   .arg(m_concealed.muted);
    m_concealed = {};
}

int DriveSource::read(int frame, int count, std::uint8_t* out)
{
    {
        std::lock_guard lock(m_state);
        m_error.clear(); // a refused close is not why a read fails
    }
    const DiscToc disc = m_drive.toc();
    if (disc.empty()) {
        publish();
        return -1; // no disc (any more): the caller looks at the drive and stops quietly
    }
    return readAudio(disc, frame, count, out);
}

// Track by track: lead-in, lead-out, the gap between sessions and data sectors have no audio to
// give, and nothing outside the disc's audio is ever asked of the drive. Track 1's pregap is its
// audio from LSN 0 on (a hidden track, on some discs). Inside a damaged stretch at most one slow
// command is sent per call, and what was given so far is returned first; a cancelled read sends
// no further command.
int DriveSource::readAudio(const DiscToc& disc, int frame, int count, std::uint8_t* out)
{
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
        int run = std::min(count - done, disc.trackEndFrame(track) - absolute);
        const int sector = absolute - kLeadInFrames;
        m_damage.passTo(sector);
        if (m_damage.active() && sector >= m_damage.damageStart()) {
            if (sector < m_damage.badEnd()) {
                const int silent = std::min(run, m_damage.badEnd() - sector);
                std::memset(target, 0, std::size_t(silent) * BytesPerFrame);
                warnUnreadable(disc.firstTrack + track);
                done += silent;
                continue;
            }
            if (done > 0 || cancelled())
                return done; // what is known first: the probe may take long
            const int probe = m_damage.nextProbe();
            m_probe.resize(BytesPerFrame);
            const auto asked = std::chrono::steady_clock::now();
            const auto result = m_drive.readAudio(probe, 1, m_probe.data(), kProbeLimit);
            if (result != DriveHandle::ReadResult::Ok)
                m_failureTime = std::chrono::steady_clock::now() - asked;
            if (result == DriveHandle::ReadResult::Lost) {
                publish();
                return -1;
            }
            m_damage.probed(probe, result == DriveHandle::ReadResult::Ok);
            if (m_damage.settled() || sector < m_damage.badEnd())
                continue; // what the probe found decides this sector: no command follows
            return 0;
        }
        if (m_damage.active()) // readable sectors before the damage
            run = std::min(run, m_damage.damageStart() - sector);
        if (cancelled())
            return done;
        int firstBad = -1;
        const auto asked = std::chrono::steady_clock::now();
        auto result = m_drive.readAudio(sector, run, target, kReadLimit, &firstBad, &m_c2);
        if (result == DriveHandle::ReadResult::Lost && m_drive.toc() == disc) // told of a change
            result = m_drive.readAudio(sector, run, target, kReadLimit, &firstBad, &m_c2);
        if (result == DriveHandle::ReadResult::Lost) {
            publish();
            return -1;
        }
        if (result == DriveHandle::ReadResult::Unreadable) {
            // The drive names the sector it gave up on; the ones before it are read again.
            const bool named = firstBad > sector && firstBad < sector + run;
            m_failureTime = std::chrono::steady_clock::now() - asked;
            const bool quick = m_failureTime < kQuickFailure;
            // No probe goes beyond the audio that plays on from here.
            const int audioEnd = disc.audioRunEndFrame(absolute) - kLeadInFrames;
            m_damage.begin(named ? firstBad : sector, audioEnd, quick ? 0 : kSlowFailurePrecision);
            // Told now: the music may reach the damage before the source gives its silence.
            warnUnreadable(disc.firstTrack +
                           disc.trackIndexAt(m_damage.damageStart() + kLeadInFrames));
            return done;
        }
        if (!m_c2.empty())
            conceal(disc.firstTrack + track, absolute, run, target);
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
    // What the driver tells of a refused close; the next read has nothing to do with it.
    const QString why = closed ? QString()
                               : QStringLiteral("The tray of the drive %1 could not be closed")
                                     .arg(m_drive.devicePath());
    std::lock_guard lock(m_state);
    m_error = why;
    return closed;
}
