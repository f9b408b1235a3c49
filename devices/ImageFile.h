// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <cstdint>
#include <memory>

// One file named by a cue sheet, seen as a stream of CD audio bytes (16-bit little-endian
// stereo at 44.1 kHz). Raw sector files are passed through (byte-swapped when the sheet says
// MOTOROLA); sound files are decoded and converted. Reads come from the audio thread only.
class ImageFile
{
public:
    enum class Kind
    {
        RawLittleEndian,
        RawBigEndian,
        Sound,
    };

    virtual ~ImageFile() = default;

    // Opens and checks the file; nullptr with a message naming the file when it can't be used.
    static std::unique_ptr<ImageFile> open(const QString& path, Kind kind, QString* error);
    // The same for a path in the file system's own bytes, which need not be valid UTF-8 (names
    // unpacked from Windows archives keep their code page bytes); `shownPath` names the file in
    // messages.
    static std::unique_ptr<ImageFile> open(const QByteArray& nativePath, const QString& shownPath,
                                           Kind kind, QString* error);

    // Size of the stream in bytes: the file's size for raw files, the decoded audio for sound
    // files.
    virtual std::int64_t byteCount() const = 0;

    // Reads `bytes` bytes from `offset` of the stream; bytes past its end read as zero. False
    // with a message when the file can no longer deliver what it promised at open().
    virtual bool read(std::int64_t offset, int bytes, std::uint8_t* out, QString* error) = 0;
};
