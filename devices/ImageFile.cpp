// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/ImageFile.h"

#include "record/AudioCd.h"
#include "record/LocalPath.h"
#include "record/RegularFile.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr int kBytesPerStereoSample = 4;

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

struct SndfileCloser
{
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The file a path named when it was opened. An open file reads on after it was deleted or
// replaced under its name; a player must notice, or it plays a disc that is no longer there.
class FileIdentity
{
public:
    // `opened`: what the open descriptor is.
    FileIdentity(QByteArray nativePath, const QString& shownPath, const struct stat& opened)
        : m_nativePath(std::move(nativePath)), m_path(shownPath), m_device(opened.st_dev),
          m_inode(opened.st_ino)
    {}

    bool check(QString* error) const
    {
        const QByteArray& name = m_nativePath;
        struct stat info
        {
        };
        if (::stat(name.constData(), &info) != 0) {
            *error = QStringLiteral("%1 has gone while it was in use").arg(m_path);
            return false;
        }
        if (info.st_dev != m_device || info.st_ino != m_inode) {
            *error = QStringLiteral("%1 has been replaced while it was in use").arg(m_path);
            return false;
        }
        if (::access(name.constData(), R_OK) != 0) {
            *error = QStringLiteral("%1 can no longer be read: %2").arg(m_path, systemError());
            return false;
        }
        return true;
    }

private:
    QByteArray m_nativePath;
    QString m_path;
    dev_t m_device;
    ino_t m_inode;
};

class RawImageFile : public ImageFile
{
public:
    RawImageFile(const QByteArray& nativePath, QString path, const struct stat& opened,
                 FileHandle file, std::int64_t size, bool bigEndian)
        : m_path(std::move(path)), m_identity(nativePath, m_path, opened), m_file(std::move(file)),
          m_size(size), m_bigEndian(bigEndian)
    {}

    std::int64_t byteCount() const override { return m_size; }

    bool read(std::int64_t offset, int bytes, std::uint8_t* out, QString* error) override
    {
        std::memset(out, 0, size_t(bytes));
        if (!m_identity.check(error))
            return false;
        const std::int64_t wanted = std::min<std::int64_t>(bytes, m_size - offset);
        if (wanted <= 0)
            return true;
        if (fseeko(m_file.get(), off_t(offset), SEEK_SET) != 0) {
            *error = QStringLiteral("Cannot read %1: %2").arg(m_path, systemError());
            return false;
        }
        const size_t got = std::fread(out, 1, size_t(wanted), m_file.get());
        if (got != size_t(wanted)) {
            *error = std::ferror(m_file.get())
                         ? QStringLiteral("Cannot read %1: %2").arg(m_path, systemError())
                         : QStringLiteral("%1 has become shorter while it was in use").arg(m_path);
            std::clearerr(m_file.get());
            return false;
        }
        if (m_bigEndian) {
            for (int i = 0; i + 1 < bytes; i += 2)
                std::swap(out[i], out[i + 1]);
        }
        return true;
    }

private:
    QString m_path;
    FileIdentity m_identity;
    FileHandle m_file;
    std::int64_t m_size;
    bool m_bigEndian;
};

class SoundImageFile : public ImageFile
{
public:
    SoundImageFile(const QByteArray& nativePath, QString path, const struct stat& opened,
                   SndfileHandle file, std::int64_t frames, int channels)
        : m_path(std::move(path)), m_identity(nativePath, m_path, opened), m_file(std::move(file)),
          m_frames(frames), m_channels(channels)
    {}

    std::int64_t byteCount() const override { return m_frames * kBytesPerStereoSample; }

    bool read(std::int64_t offset, int bytes, std::uint8_t* out, QString* error) override
    {
        if (offset % kBytesPerStereoSample != 0 || bytes % kBytesPerStereoSample != 0) {
            std::memset(out, 0, size_t(bytes));
            *error = QStringLiteral("Unaligned read from %1").arg(m_path);
            return false;
        }
        if (!m_identity.check(error))
            return false;
        const std::int64_t first = offset / kBytesPerStereoSample;
        const std::int64_t wanted = std::max<std::int64_t>(
            0, std::min<std::int64_t>(bytes / kBytesPerStereoSample, m_frames - first));
        // Past the end of the file the disc is silent.
        std::memset(out + wanted * kBytesPerStereoSample, 0,
                    size_t(bytes - wanted * kBytesPerStereoSample));
        if (wanted == 0)
            return true;
        if (sf_seek(m_file.get(), sf_count_t(first), SEEK_SET) < 0) {
            std::memset(out, 0, size_t(bytes));
            *error = QStringLiteral("Cannot read %1: %2")
                         .arg(m_path, QString::fromUtf8(sf_strerror(m_file.get())));
            return false;
        }
        // Stereo 16-bit samples in this machine's order are already the disc's bytes on a
        // little-endian machine: read them in place, with no copy and no conversion.
        if (std::endian::native == std::endian::little && m_channels == 2) {
            const sf_count_t got =
                sf_readf_short(m_file.get(), reinterpret_cast<short*>(out), sf_count_t(wanted));
            if (got != wanted) {
                std::memset(out, 0, size_t(bytes));
                *error = QStringLiteral("%1 has become shorter while it was in use").arg(m_path);
                return false;
            }
            return true;
        }
        m_buffer.resize(size_t(wanted * m_channels));
        const sf_count_t got = sf_readf_short(m_file.get(), m_buffer.data(), sf_count_t(wanted));
        if (got != wanted) {
            std::memset(out, 0, size_t(bytes));
            *error = QStringLiteral("%1 has become shorter while it was in use").arg(m_path);
            return false;
        }
        for (std::int64_t i = 0; i < wanted; ++i) {
            const std::int16_t left = m_buffer[size_t(i * m_channels)];
            const std::int16_t right =
                m_channels == 1 ? left : m_buffer[size_t(i * m_channels + 1)];
            std::uint8_t* sample = out + i * kBytesPerStereoSample;
            sample[0] = std::uint8_t(std::uint16_t(left) & 0xff);
            sample[1] = std::uint8_t(std::uint16_t(left) >> 8);
            sample[2] = std::uint8_t(std::uint16_t(right) & 0xff);
            sample[3] = std::uint8_t(std::uint16_t(right) >> 8);
        }
        return true;
    }

private:
    QString m_path;
    FileIdentity m_identity;
    SndfileHandle m_file;
    std::int64_t m_frames;
    int m_channels;
    std::vector<short> m_buffer;
};

std::unique_ptr<ImageFile> openRaw(const QByteArray& nativePath, const QString& path,
                                   const struct stat& opened, FileDescriptor fd, bool bigEndian,
                                   QString* error)
{
    if (opened.st_size <= 0) {
        *error = QStringLiteral("%1 is empty").arg(path);
        return nullptr;
    }
    FileHandle file(::fdopen(fd.get(), "rb"));
    if (!file) {
        *error = QStringLiteral("Cannot open %1: %2").arg(path, systemError());
        return nullptr;
    }
    fd.release();
    return std::make_unique<RawImageFile>(nativePath, path, opened, std::move(file),
                                          std::int64_t(opened.st_size), bigEndian);
}

std::unique_ptr<ImageFile> openSound(const QByteArray& nativePath, const QString& path,
                                     const struct stat& opened, FileDescriptor fd, QString* error)
{
    SF_INFO info{};
    SndfileHandle file(sf_open_fd(fd.get(), SFM_READ, &info, SF_TRUE));
    fd.release(); // libsndfile closes it, even when it fails
    if (!file) {
        *error = QStringLiteral("%1 is not a sound file that can be read: %2")
                     .arg(path, QString::fromUtf8(sf_strerror(nullptr)));
        return nullptr;
    }
    if (info.samplerate != AudioCd::SampleRate) {
        *error = QStringLiteral("%1 has a sample rate of %2 Hz; a CD image needs 44100 Hz")
                     .arg(path)
                     .arg(info.samplerate);
        return nullptr;
    }
    if (info.channels != 1 && info.channels != 2) {
        *error = QStringLiteral("%1 has %2 channels; a CD image needs mono or stereo")
                     .arg(path)
                     .arg(info.channels);
        return nullptr;
    }
    if (info.frames <= 0) {
        *error = QStringLiteral("%1 is empty").arg(path);
        return nullptr;
    }
    return std::make_unique<SoundImageFile>(nativePath, path, opened, std::move(file),
                                            std::int64_t(info.frames), info.channels);
}

} // namespace

std::unique_ptr<ImageFile> ImageFile::open(const QString& path, Kind kind, QString* error)
{
    return open(LocalPath::toNative(path), path, kind, error);
}

std::unique_ptr<ImageFile> ImageFile::open(const QByteArray& nativePath, const QString& shownPath,
                                           Kind kind, QString* error)
{
    RegularFile opened = RegularFile::open(nativePath);
    if (opened.problem != RegularFile::Problem::None) {
        *error = opened.problemText(QStringLiteral("The file"), shownPath);
        return nullptr;
    }
    const struct stat& status = opened.status;
    FileDescriptor fd = std::move(opened.fd);
    switch (kind) {
    case Kind::RawLittleEndian:
        return openRaw(nativePath, shownPath, status, std::move(fd), false, error);
    case Kind::RawBigEndian:
        return openRaw(nativePath, shownPath, status, std::move(fd), true, error);
    case Kind::Sound:
        return openSound(nativePath, shownPath, status, std::move(fd), error);
    }
    return nullptr;
}
