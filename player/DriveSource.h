#pragma once

#include "AudioSource.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <mutex>

// A physical CD drive read with error correction. The table of contents is read again when the
// drive reports a media change; a scratch costs at most a few retries per sector and then
// plays what could be read, so playback never hangs on a bad disc.
class DriveSource : public AudioSource
{
public:
    // `devicePath` empty: the system's default drive. nullptr with a message when there is no
    // such drive or it cannot be opened.
    static std::unique_ptr<DriveSource> open(const QString& devicePath, QString* error);
    ~DriveSource() override;

    // Asks the drive when the disc may have changed (or none was there), so it may wait on the
    // drive: the driver calls it once as it opens the source, then on its reader thread only.
    DiscToc toc() const override;
    int read(int frame, int count, std::uint8_t* out) override;
    QString errorText() const override;
    DiscText discText() const override;

    bool canEject() const override { return true; }
    bool eject() override;
    bool closeTray() override;

    QString devicePath() const { return m_devicePath; }

private:
    struct Handles;
    explicit DriveSource(QString devicePath);
    bool reopen();                 // with m_device held
    void refreshTocLocked() const; // with m_device held

    QString m_devicePath;
    std::unique_ptr<Handles> m_handles;

    // m_device holds the drive for one operation; m_state the cached table of contents and the
    // error text. The driver calls a source from one thread at a time (the one that opens it,
    // then its reader thread alone), so neither lock is ever contended.
    mutable std::mutex m_device;
    mutable std::mutex m_state;
    mutable DiscToc m_toc;
    mutable DiscText m_discText;
    QString m_error;
};
