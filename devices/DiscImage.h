// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devices/AudioSource.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class ImageFile;

// A disc image described by a cue sheet, played as a virtual drive. The sheet's files are laid
// one after another from MSF 00:02:00 on (where a pressed disc's first sector lies); silence
// named by PREGAP and POSTGAP is inserted where the sheet puts it. A track starts at its
// INDEX 01; the audio between INDEX 00 and INDEX 01 belongs to the disc and is played.
class DiscImage : public AudioSource
{
public:
    // Parses and checks the sheet and opens every file it names. nullptr, with a message in
    // `error`, when the image cannot be played as it stands.
    static std::unique_ptr<DiscImage> open(const QString& cuePath, QString* error);
    ~DiscImage() override;

    bool doorOpen() const override;
    DiscToc toc() const override;
    int read(int frame, int count, std::uint8_t* out) override;
    QString errorText() const override;
    DiscText discText() const override;

    bool canEject() const override { return true; }
    bool eject() override;
    // Reads the sheet and its files again: what lies behind the door may have been replaced
    // while it was open. When they can no longer be read, the drive holds no disc.
    bool closeTray() override;

    QString cuePath() const { return m_cuePath; }
    // CD-Text from the sheet; empty where it has none. Tracks count from 1.
    QString title() const
    {
        std::lock_guard lock(m_mutex);
        return m_title;
    }
    QString performer() const
    {
        std::lock_guard lock(m_mutex);
        return m_performer;
    }
    QString trackTitle(int track) const;
    QString trackPerformer(int track) const;

private:
    // One stretch of the disc: a piece of a file, or silence when file < 0.
    struct Extent
    {
        int startFrame = 0;
        int frames = 0;
        int file = -1;
        std::int64_t byteOffset = 0;
    };

    DiscImage() = default;
    friend class CueSheetLoader;

    QString m_cuePath;
    DiscToc m_toc;
    std::vector<Extent> m_extents; // in disc order, without gaps between them
    std::vector<std::unique_ptr<ImageFile>> m_files;
    QString m_title;
    QString m_performer;
    QStringList m_trackTitles;
    QStringList m_trackPerformers;

    // The door, the table, the texts and the error between threads; the extents and files are
    // only touched by read() and closeTray(), both on the reader thread.
    mutable std::mutex m_mutex;
    bool m_doorOpen = false;
    bool m_unreadable = false; // the image behind the closed door could not be read again
    QString m_error;
};
