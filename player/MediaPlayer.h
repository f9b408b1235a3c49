// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "player/CdAudioDriver.h"
#include "record/UserError.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>

// Raised by device operations: "No MCI device open", the driver's error text, or
// "Unknown error code" when the driver has no text for the code.
class EMCIDeviceError : public UserError
{
public:
    using UserError::UserError;
};

// Time formats the device speaks: milliseconds, or tracks-minutes-seconds-frames packed one
// byte each, track in the lowest byte.
enum : int
{
    MCI_FORMAT_MILLISECONDS = 0,
    MCI_FORMAT_TMSF = 10,
};

// Error codes the component records itself (Error()) for requests it cannot pass to a driver.
enum : int
{
    MediaPlayerNoDevice = 0x10000, // no device is open
    MediaPlayerNoDisc,             // a disc read while the drive holds no disc
    MediaPlayerBadTrack,           // a track number the disc does not have
    MediaPlayerBadTimeFormat,      // a time format other than milliseconds or TMSF
};

// The invisible media-player component: every device operation the player sends, over a driver.
class TMediaPlayer : public QObject
{
    Q_OBJECT
public:
    explicit TMediaPlayer(std::unique_ptr<CdAudioDriver> driver, QObject* parent = nullptr);
    ~TMediaPlayer() override; // closes the device when one is open

    bool AutoOpen = true;
    bool AutoRewind = true;
    bool Enabled = true;
    QString FileName;

    // What the owning window calls once its components are loaded: opens when AutoOpen is set.
    void Loaded();

    void Open();
    void Close();
    void Play();
    void Stop();
    void Pause();
    void Resume();
    void Eject();

    int Position() const;
    void setPosition(int position);
    int TimeFormat() const { return m_timeFormat; }
    void setTimeFormat(int format);

    int Tracks() const;
    int Length() const;
    int TrackPosition(int track) const;
    int TrackLength(int track) const;
    std::uint8_t Mode() const;

    std::uint16_t DeviceID() const { return m_deviceId; }
    bool CanEject() const { return m_canEject; }
    int Error() const { return m_lastError; }

    // The program's own door-close command: returns at once and raises nothing.
    void CloseDoor();
    // A short burst of sound from where the standing device is, which stays put: the scan's
    // cue. Raises nothing; does nothing without an open device or on a device that cannot.
    void PlayBurst(int ms);

    // True while an open device with a disc stands at or past the lead-out, where Play
    // starts the disc again from its first track.
    bool AtEndOfDisc() const;
    // What the device met by itself since the last call (playback stopped by a read error or
    // a lost sound server): the driver's text, given once; empty when nothing happened.
    QString TakeFailure();
    // Whether a failure TakeFailure() gave still holds; false without an open device.
    bool FailureHolds(const QString& failure) const;

    // True when the disc has an audio track: what Windows shows as "Track01.cda" in the
    // drive's root (a disc whose first track holds data is played from its first audio track).
    bool HasAudioTrack() const;
    // False for a data track, a track the disc lacks, and without an open device.
    bool TrackIsAudio(int track) const;
    // A track's length as the table of contents lists it, up to the next track's start: an
    // Enhanced CD's last audio track with the gap before its data session, as Windows gives it.
    int ListedTrackLength(int track) const;
    // The names the disc carries (CD-Text); empty without an open device or a disc.
    DiscText discText() const;

    // Another disc source in place of this one (a disc image dropped on the window), already
    // opened by the caller, so a source that cannot open never replaces one that plays: the
    // open device is closed first, and the new one is the open device from now on.
    void ReplaceDriver(std::unique_ptr<CdAudioDriver> openedDriver);
    // The error a driver's refusal with `code` raises: its text, or "Unknown error code".
    static EMCIDeviceError DriverError(const CdAudioDriver& driver, int code);

    CdAudioDriver& driver() { return *m_driver; }
    const CdAudioDriver& driver() const { return *m_driver; }

private:
    void checkOpen() const;
    int record(int code) const;
    int failedRead(int code) const;
    int seekTo(int positionMs);
    const TocTrack* trackEntry(const DiscToc& toc, int track) const;
    int trackEndFrame(const DiscToc& toc, int track) const;
    int positionFromMs(const DiscToc& toc, int ms) const;
    int positionToMs(const DiscToc& toc, int value) const;
    int lengthFromFrames(int frames) const;

    std::unique_ptr<CdAudioDriver> m_driver;
    std::uint16_t m_deviceId = 0;
    bool m_canEject = false;
    mutable int m_lastError = 0;
    int m_timeFormat = MCI_FORMAT_TMSF;
};
