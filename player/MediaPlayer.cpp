// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/MediaPlayer.h"

#include <algorithm>

// What status reads give when they cannot ask a driver: 0 for every read (for Mode that is
// "not ready", which the player takes for a drive without a disc), with the reason recorded
// in Error(). That covers no open device (Mode, Position and TrackPosition do not raise), no
// disc in the drive and track numbers outside the disc.

namespace {

constexpr int kFramesPerMinute = 60 * kFramesPerSecond;

// Minutes, seconds and frames, one byte each from the lowest: the TMSF layout without its track.
int packMsf(int frames)
{
    frames = std::max(frames, 0);
    const int minutes = (frames / kFramesPerMinute) & 0xFF;
    const int seconds = frames / kFramesPerSecond % 60;
    return minutes | seconds << 8 | (frames % kFramesPerSecond) << 16;
}

int unpackMsf(int packed)
{
    const int minutes = packed & 0xFF;
    const int seconds = packed >> 8 & 0xFF;
    const int frames = packed >> 16 & 0xFF;
    return minutes * kFramesPerMinute + seconds * kFramesPerSecond + frames;
}

} // namespace

TMediaPlayer::TMediaPlayer(std::unique_ptr<CdAudioDriver> driver, QObject* parent)
    : QObject(parent), m_driver(std::move(driver))
{}

TMediaPlayer::~TMediaPlayer()
{
    Close();
}

void TMediaPlayer::Loaded()
{
    if (AutoOpen)
        Open();
}

void TMediaPlayer::Open()
{
    if (m_deviceId != 0)
        Close();
    if (const int code = record(m_driver->open()))
        throw DriverError(*m_driver, code);
    m_deviceId = 1;
    m_canEject = m_driver->canEject();
    setTimeFormat(MCI_FORMAT_TMSF);
}

EMCIDeviceError TMediaPlayer::DriverError(const CdAudioDriver& driver, int code)
{
    const QString text = driver.errorText(code);
    return EMCIDeviceError(text.isEmpty() ? QStringLiteral("Unknown error code") : text);
}

void TMediaPlayer::Close()
{
    if (m_deviceId == 0)
        return;
    if (record(m_driver->close()) == 0)
        m_deviceId = 0;
}

void TMediaPlayer::ReplaceDriver(std::unique_ptr<CdAudioDriver> openedDriver)
{
    Close(); // a driver that would not close goes all the same
    m_driver = std::move(openedDriver);
    m_deviceId = 1;
    m_canEject = m_driver->canEject();
    setTimeFormat(MCI_FORMAT_TMSF);
}

void TMediaPlayer::Play()
{
    checkOpen();
    // At the end of the disc there is nothing left to play: start again from the beginning.
    if (AutoRewind && AtEndOfDisc())
        seekTo(framesToMs(m_driver->toc().firstAudioFrame()));
    record(m_driver->play());
}

bool TMediaPlayer::AtEndOfDisc() const
{
    // The end is the end of the disc's audio (the lead-out, or a data track's start), where the
    // first track's start plus the disc's length lands; positions count from MSF 00:00:00,
    // lengths from the first track.
    if (m_deviceId == 0)
        return false;
    const DiscToc toc = m_driver->toc();
    return !toc.empty() && m_driver->position() >= framesToMs(toc.audioEndFrame());
}

void TMediaPlayer::Stop()
{
    checkOpen();
    record(m_driver->stop());
}

void TMediaPlayer::Pause()
{
    checkOpen();
    switch (static_cast<DeviceMode>(Mode())) {
    case DeviceMode::Playing:
        record(m_driver->pause());
        break;
    case DeviceMode::Paused:
        Resume();
        break;
    default:
        break;
    }
}

void TMediaPlayer::Resume()
{
    checkOpen();
    if (record(m_driver->resume()) != 0)
        Play();
}

void TMediaPlayer::Eject()
{
    checkOpen();
    if (m_canEject)
        record(m_driver->openDoor());
}

void TMediaPlayer::CloseDoor()
{
    if (m_deviceId == 0) {
        record(MediaPlayerNoDevice);
        return;
    }
    record(m_driver->closeDoor());
}

void TMediaPlayer::PlayBurst(int ms)
{
    if (m_deviceId == 0) {
        record(MediaPlayerNoDevice);
        return;
    }
    record(m_driver->playBurst(ms));
}

int TMediaPlayer::Position() const
{
    if (m_deviceId == 0)
        return failedRead(MediaPlayerNoDevice);
    record(0);
    const int ms = m_driver->position();
    if (m_timeFormat == MCI_FORMAT_MILLISECONDS)
        return ms;
    return positionFromMs(m_driver->toc(), ms);
}

void TMediaPlayer::setPosition(int position)
{
    checkOpen();
    if (m_timeFormat == MCI_FORMAT_MILLISECONDS) {
        seekTo(position);
        return;
    }
    const int ms = positionToMs(m_driver->toc(), position);
    if (ms >= 0)
        seekTo(ms);
}

void TMediaPlayer::setTimeFormat(int format)
{
    if (m_deviceId == 0) {
        record(MediaPlayerNoDevice);
        return;
    }
    if (format != MCI_FORMAT_MILLISECONDS && format != MCI_FORMAT_TMSF) {
        record(MediaPlayerBadTimeFormat);
        return;
    }
    record(0);
    m_timeFormat = format;
}

int TMediaPlayer::Tracks() const
{
    checkOpen();
    const int count = m_driver->toc().trackCount();
    record(count == 0 ? MediaPlayerNoDisc : 0);
    return count;
}

int TMediaPlayer::Length() const
{
    checkOpen();
    const DiscToc toc = m_driver->toc();
    if (toc.empty())
        return failedRead(MediaPlayerNoDisc);
    record(0);
    // The disc's music: a data track after it, and an Enhanced CD's data session, add nothing.
    const int frames = toc.audioEndFrame() - toc.tracks.front().startFrame;
    return lengthFromFrames(frames);
}

int TMediaPlayer::TrackPosition(int track) const
{
    if (m_deviceId == 0)
        return failedRead(MediaPlayerNoDevice);
    const DiscToc toc = m_driver->toc();
    const TocTrack* entry = trackEntry(toc, track);
    if (!entry)
        return 0;
    // In TMSF a track's start is minute 0, second 0, frame 0 of that track.
    return m_timeFormat == MCI_FORMAT_MILLISECONDS ? framesToMs(entry->startFrame) : track & 0xFF;
}

int TMediaPlayer::TrackLength(int track) const
{
    checkOpen();
    const DiscToc toc = m_driver->toc();
    const TocTrack* entry = trackEntry(toc, track);
    if (!entry)
        return 0;
    // The length is counted in frames, as the disc counts it, before any conversion.
    return lengthFromFrames(trackEndFrame(toc, track) - entry->startFrame);
}

std::uint8_t TMediaPlayer::Mode() const
{
    if (m_deviceId == 0)
        return std::uint8_t(failedRead(MediaPlayerNoDevice)); // DeviceMode::NotReady
    record(0);
    return m_driver->mode();
}

QString TMediaPlayer::TakeFailure()
{
    return m_deviceId == 0 ? QString() : m_driver->takeFailure();
}

bool TMediaPlayer::FailureHolds(const QString& failure) const
{
    if (m_deviceId == 0)
        return false;
    // Failures told at one poll come as one text, a line each: it holds while any of them does.
    const QStringList lasting = m_driver->lastingFailures();
    const QStringList lines = failure.split(QLatin1Char('\n'));
    return std::any_of(lines.begin(), lines.end(),
                       [&lasting](const QString& line) { return lasting.contains(line); });
}

bool TMediaPlayer::HasAudioTrack() const
{
    return m_deviceId != 0 && m_driver->toc().audioEndFrame() > 0;
}

bool TMediaPlayer::TrackIsAudio(int track) const
{
    if (m_deviceId == 0)
        return false;
    const DiscToc toc = m_driver->toc();
    const TocTrack* entry = trackEntry(toc, track);
    return entry && entry->audio;
}

int TMediaPlayer::ListedTrackLength(int track) const
{
    checkOpen();
    const DiscToc toc = m_driver->toc();
    const TocTrack* entry = trackEntry(toc, track);
    if (!entry)
        return 0;
    const int next = track - toc.firstTrack + 1;
    const int end =
        next < toc.trackCount() ? toc.tracks[std::size_t(next)].startFrame : toc.leadOutFrame;
    return lengthFromFrames(end - entry->startFrame);
}

DiscText TMediaPlayer::discText() const
{
    return m_deviceId == 0 ? DiscText() : m_driver->discText();
}

void TMediaPlayer::checkOpen() const
{
    if (m_deviceId == 0)
        throw EMCIDeviceError(QStringLiteral("No MCI device open"));
}

int TMediaPlayer::record(int code) const
{
    m_lastError = code;
    return code;
}

int TMediaPlayer::failedRead(int code) const
{
    record(code);
    return 0;
}

int TMediaPlayer::seekTo(int positionMs)
{
    return record(m_driver->seek(positionMs));
}

// The entry of a track number (firstTrack counts as 1 for a disc that starts later), or null
// with the error recorded.
const TocTrack* TMediaPlayer::trackEntry(const DiscToc& toc, int track) const
{
    if (toc.empty()) {
        record(MediaPlayerNoDisc);
        return nullptr;
    }
    const int index = track - toc.firstTrack;
    if (index < 0 || index >= toc.trackCount()) {
        record(MediaPlayerBadTrack);
        return nullptr;
    }
    record(0);
    return &toc.tracks[std::size_t(index)];
}

int TMediaPlayer::trackEndFrame(const DiscToc& toc, int track) const
{
    return toc.trackEndFrame(track - toc.firstTrack);
}

// TMSF position: the track that holds the position in the lowest byte, then minutes, seconds
// and frames from that track's start. Before the first track (the lead-in gap) it is the first
// track's start; past the last track's end it keeps counting in the last track.
int TMediaPlayer::positionFromMs(const DiscToc& toc, int ms) const
{
    if (toc.empty())
        return 0;
    const int frame = msToFrames(ms);
    std::size_t index = 0;
    while (index + 1 < toc.tracks.size() && toc.tracks[index + 1].startFrame <= frame)
        ++index;
    const int track = toc.firstTrack + int(index);
    const int offset = std::max(frame - toc.tracks[index].startFrame, 0);
    return (track & 0xFF) | packMsf(offset) << 8;
}

// The absolute milliseconds of a TMSF position, or -1 (recorded) for a track the disc lacks.
int TMediaPlayer::positionToMs(const DiscToc& toc, int value) const
{
    const int track = value & 0xFF;
    const TocTrack* entry = trackEntry(toc, track);
    if (!entry)
        return -1;
    return framesToMs(entry->startFrame + unpackMsf(int(unsigned(value) >> 8)));
}

int TMediaPlayer::lengthFromFrames(int frames) const
{
    return m_timeFormat == MCI_FORMAT_MILLISECONDS ? framesToMs(frames) : packMsf(frames);
}
