#pragma once

#include "AudioSource.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <mutex>

// A physical CD drive read with error correction. The table of contents is read again when the
// drive reports a media change, and while there is no disc the drive is looked at afresh each
// time (a tray pushed in by hand brings its disc). A scratch costs at most a few retries per
// sector; a sector still unreadable after them plays as silence and is reported once per
// track, so playback never hangs on a bad disc. libcdio's image drivers (a BIN/CUE pair, a
// cdrdao TOC file) stand in for a drive: they are read through the same paths.
class DriveSource : public AudioSource
{
public:
    // `devicePath` empty: the system's default drive; a ".cue" or ".toc" file: an image that
    // libcdio reads as a drive. nullptr with a message when there is no such drive or it
    // cannot be opened.
    static std::unique_ptr<DriveSource> open(const QString& devicePath, QString* error);
    ~DriveSource() override;

    // Both ask the drive when the disc may have changed (or none was there): call them from a
    // thread that may wait on the drive.
    bool doorOpen() const override;
    DiscToc toc() const override;
    int read(int frame, int count, std::uint8_t* out) override;
    QString errorText() const override;
    QString takeWarning() override;
    DiscText discText() const override;

    bool canEject() const override { return true; }
    bool eject() override;
    bool closeTray() override;

    QString devicePath() const { return m_devicePath; }

private:
    struct Handles;
    DriveSource(QString devicePath, int driver);
    bool reopen() const;            // with m_device held
    void refreshTocLocked() const;  // with m_device held
    void lookAtDriveLocked() const; // with m_device held
    bool openReaderLocked();        // with m_device held
    void noteUnreadable(const DiscToc& disc, int track);

    QString m_devicePath;
    int m_driver; // libcdio's driver_id_t: the device, or an image format
    std::unique_ptr<Handles> m_handles;

    // m_device holds the drive for one operation; m_state the cached table of contents and the
    // error text. The driver calls a source from one thread at a time (the one that opens it,
    // then its reader thread alone), so neither lock is ever contended.
    mutable std::mutex m_device;
    mutable std::mutex m_state;
    mutable DiscToc m_toc;
    mutable DiscText m_discText;
    mutable bool m_trayOpen = false; // by our eject, until a disc or a closed tray is seen
    QString m_error;
    QString m_warning;
    int m_warnedTrack = 0; // the last track reported as unreadable in parts
};
