// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/DiscImage.h"

#include "player/CueSheetInput.h"
#include "player/ImageFile.h"
#include "record/Cp1254.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <libcue.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kMaxTracks = 99;
constexpr int kMaxIndex = 99;
// MSF 99:59:74 is the last address a disc can name.
constexpr std::int64_t kMaxDiscFrames = 100LL * 60 * kFramesPerSecond;
constexpr qint64 kMaxCueSheetBytes = 1 << 20;

struct CdDeleter
{
    void operator()(Cd* cd) const { cd_delete(cd); }
};
using CdHandle = std::unique_ptr<Cd, CdDeleter>;

// libcue keeps its parser state in globals.
std::mutex cueParserMutex;

// Sheets come from Windows programs as often as from Linux ones: UTF-8 when the bytes are
// valid UTF-8, the Turkish Windows code page otherwise.
QString decodeText(const char* text)
{
    if (!text)
        return {};
    return DiscText::decode(QByteArray(text));
}

int blockSize(TrackMode mode)
{
    switch (mode) {
    case MODE_MODE1:
    case MODE_MODE2_FORM1:
        return 2048;
    case MODE_MODE2:
        return 2336;
    case MODE_MODE2_FORM2:
        return 2324;
    case MODE_MODE2_FORM_MIX:
        return 2332;
    case MODE_AUDIO:
    case MODE_MODE1_RAW:
    case MODE_MODE2_RAW:
        break;
    }
    return AudioSource::BytesPerFrame;
}

// What libcue does not keep from the sheet's text: the type of each FILE line, and enough to
// refuse sheets that its fixed tables cannot hold.
struct SheetScan
{
    struct FileLine
    {
        QString name;
        QString type;
    };
    std::vector<FileLine> files;
    int trackLines = 0;
    int badIndexLine = 0; // the first line with an INDEX number libcue cannot hold
};

QStringList splitLine(const QString& line)
{
    QStringList tokens;
    int i = 0;
    while (i < line.size()) {
        while (i < line.size() && line.at(i).isSpace())
            ++i;
        if (i >= line.size())
            break;
        if (line.at(i) == u'"') {
            const int close = line.indexOf(u'"', i + 1);
            const int end = close < 0 ? line.size() : close;
            tokens << line.mid(i + 1, end - i - 1);
            i = end + 1;
        } else {
            const int start = i;
            while (i < line.size() && !line.at(i).isSpace())
                ++i;
            tokens << line.mid(start, i - start);
        }
    }
    return tokens;
}

SheetScan scanSheet(const QByteArray& text)
{
    SheetScan scan;
    for (const QByteArray& rawLine : text.split('\n')) {
        const QStringList tokens = splitLine(decodeText(rawLine.constData()));
        if (tokens.isEmpty())
            continue;
        if (tokens.first() == u"TRACK")
            ++scan.trackLines;
        if (tokens.first() == u"FILE" && tokens.size() >= 3)
            scan.files.push_back({tokens.at(1), tokens.last()});
    }
    // libcue stores INDEX n in a fixed table without a lower bound check; look at every
    // INDEX the scanner could see, quoted or not.
    // Blanks are every white space but the line end, as Latin-1 text counts them.
    const auto isBlank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v' || c == '\x85' ||
               c == '\xa0';
    };
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    for (qsizetype at = text.indexOf("INDEX"); at >= 0; at = text.indexOf("INDEX", at + 1)) {
        qsizetype end = at + 5;
        while (end < text.size() && isBlank(text.at(end)))
            ++end;
        const qsizetype digits = end;
        while (end < text.size() && isDigit(text.at(end)))
            ++end;
        if (digits == at + 5 || end == digits)
            continue;
        bool ok = false;
        const int number = text.mid(digits, end - digits).toInt(&ok);
        if ((!ok || number > kMaxIndex) && scan.badIndexLine == 0)
            scan.badIndexLine = int(text.left(at).count('\n')) + 1;
    }
    return scan;
}

ImageFile::Kind fileKind(const QString& type, const QString& name)
{
    if (type == u"MOTOROLA")
        return ImageFile::Kind::RawBigEndian;
    if (type == u"BINARY")
        return ImageFile::Kind::RawLittleEndian;
    if (type.isEmpty()) {
        const QString suffix = QFileInfo(name).suffix().toLower();
        if (suffix == u"bin" || suffix == u"img" || suffix == u"raw")
            return ImageFile::Kind::RawLittleEndian;
    }
    return ImageFile::Kind::Sound;
}

struct SheetTrack
{
    int number = 0;
    QString fileName;
    QByteArray rawFileName; // as the sheet spells it, in whatever code page
    bool audio = true;
    int blockSize = AudioSource::BytesPerFrame;
    long index0 = -1;
    long index1 = -1;
    long pregap = 0; // silence not in any file
    long postgap = 0;
};

} // namespace

// Turns a parsed sheet into the disc's layout. Files are laid end to end; within a file each
// track owns the sectors from its INDEX 00 (or INDEX 01) up to the next track's, with the
// block size of its mode, so data tracks of 2048-byte sectors keep the audio after them in
// place.
class CueSheetLoader
{
public:
    CueSheetLoader(DiscImage& image, QString* error) : m_image(image), m_error(*error) {}

    bool load(const QString& cuePath)
    {
        QByteArray text;
        if (!readSheet(cuePath, &text))
            return false;
        const SheetScan scan = scanSheet(text);
        if (scan.trackLines > kMaxTracks)
            return fail(QStringLiteral("%1 has more than 99 tracks").arg(cuePath));
        if (const QString line = findImpossibleCueLine(text); !line.isEmpty())
            return fail(QStringLiteral("%1, %2").arg(cuePath, line));
        if (scan.badIndexLine > 0)
            return fail(QStringLiteral("%1, line %2: an INDEX number is above 99")
                            .arg(cuePath)
                            .arg(scan.badIndexLine));

        CdHandle cd;
        {
            std::lock_guard lock(cueParserMutex);
            cd.reset(cue_parse_string(text.constData()));
        }
        if (!cd)
            return fail(QStringLiteral("%1 is not a valid cue sheet").arg(cuePath));
        const int trackCount = cd_get_ntrack(cd.get());
        if (trackCount <= 0)
            return fail(QStringLiteral("%1 names no tracks").arg(cuePath));
        if (trackCount > kMaxTracks)
            return fail(QStringLiteral("%1 has more than 99 tracks").arg(cuePath));

        readCdText(cd.get(), trackCount);
        if (!readTracks(cd.get(), trackCount))
            return false;
        return layOut(QFileInfo(cuePath).absolutePath(), scan);
    }

private:
    bool fail(const QString& message)
    {
        m_error = message;
        return false;
    }

    // Opened without waiting and checked on the open descriptor, so that nothing swapped in for
    // the file (a FIFO, a device) can block the reading or make it endless.
    bool readSheet(const QString& cuePath, QByteArray* text)
    {
        const int fd =
            ::open(QFile::encodeName(cuePath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            if (error == ENOENT)
                return fail(QStringLiteral("The cue sheet %1 does not exist").arg(cuePath));
            return fail(QStringLiteral("Cannot open %1: %2")
                            .arg(cuePath, QString::fromLocal8Bit(std::strerror(error))));
        }
        QFile file;
        if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return fail(QStringLiteral("Cannot open %1: %2").arg(cuePath, file.errorString()));
        }
        struct stat info = {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
            return fail(QStringLiteral("%1 is not a cue sheet file").arg(cuePath));
        if (info.st_size > kMaxCueSheetBytes)
            return fail(QStringLiteral("%1 is too large to be a cue sheet").arg(cuePath));
        *text = file.read(kMaxCueSheetBytes);
        // The parser reads up to the first NUL; so does everything else here.
        const qsizetype nul = text->indexOf('\0');
        if (nul >= 0)
            text->truncate(nul);
        // Windows editors start UTF-8 files with a byte order mark that the parser rejects.
        if (text->startsWith("\xEF\xBB\xBF"))
            text->remove(0, 3);
        return true;
    }

    void readCdText(Cd* cd, int trackCount)
    {
        const Cdtext* discText = cd_get_cdtext(cd);
        m_image.m_title = decodeText(cdtext_get(PTI_TITLE, discText));
        m_image.m_performer = decodeText(cdtext_get(PTI_PERFORMER, discText));
        for (int number = 1; number <= trackCount; ++number) {
            const Cdtext* trackText = track_get_cdtext(cd_get_track(cd, number));
            m_image.m_trackTitles << decodeText(cdtext_get(PTI_TITLE, trackText));
            m_image.m_trackPerformers << decodeText(cdtext_get(PTI_PERFORMER, trackText));
        }
    }

    bool readTracks(Cd* cd, int trackCount)
    {
        for (int number = 1; number <= trackCount; ++number) {
            const Track* track = cd_get_track(cd, number);
            if (!track)
                return fail(QStringLiteral("Track %1 cannot be read from the sheet").arg(number));
            SheetTrack t;
            t.number = number;
            t.rawFileName = track_get_filename(track);
            t.fileName = decodeText(t.rawFileName.constData());
            if (t.fileName.isEmpty())
                return fail(QStringLiteral("Track %1 has no FILE").arg(number));
            t.audio = track_get_mode(track) == MODE_AUDIO;
            t.blockSize = blockSize(track_get_mode(track));
            t.index0 = track_get_index(track, 0);
            t.index1 = track_get_index(track, 1);
            if (t.index1 < 0)
                return fail(QStringLiteral("Track %1 has no valid INDEX 01").arg(number));
            if (t.index0 < -1)
                return fail(QStringLiteral("Track %1 has an invalid INDEX 00").arg(number));
            // libcue replaces a PREGAP by the INDEX 00 to 01 distance when a track has both;
            // only a PREGAP of a track without stored pregap is silence to insert.
            const long zeroPre = track_get_zero_pre(track);
            const bool preFromIndex = t.index0 >= 0 && t.index1 != 0;
            t.pregap = preFromIndex ? 0 : std::max(0L, zeroPre);
            t.postgap = std::max(0L, track_get_zero_post(track));
            if (t.pregap > kMaxDiscFrames || t.postgap > kMaxDiscFrames)
                return fail(QStringLiteral("Track %1 has an impossible gap").arg(number));
            m_tracks.push_back(t);
        }
        return true;
    }

    // Sheets written on Windows name files with backslashes, drive letters and any letter
    // case; such a file is looked for next to the sheet as well.
    QString resolve(const QString& directory, QString name) const
    {
        name.replace(u'\\', u'/');
        const QString direct = QDir(directory).filePath(name);
        if (QFileInfo::exists(direct))
            return direct;
        const QString baseName = QFileInfo(name).fileName();
        const QStringList candidates = QDir(directory).entryList(QDir::Files);
        for (const QString& candidate : candidates) {
            if (candidate.compare(baseName, Qt::CaseInsensitive) == 0)
                return QDir(directory).filePath(candidate);
        }
        return direct;
    }

    ImageFile::Kind kindOf(const QString& name, const SheetScan& scan)
    {
        // FILE lines are matched in order, so a name used twice finds its own line.
        for (size_t i = m_nextFileLine; i < scan.files.size(); ++i) {
            if (scan.files[i].name == name) {
                m_nextFileLine = i + 1;
                return fileKind(scan.files[i].type, name);
            }
        }
        return fileKind({}, name);
    }

    bool addExtent(std::int64_t frames, int file, std::int64_t byteOffset)
    {
        if (frames <= 0)
            return true;
        if (m_position + frames > kMaxDiscFrames)
            return fail(QStringLiteral("The image is longer than a CD can hold"));
        m_image.m_extents.push_back({int(m_position), int(frames), file, byteOffset});
        m_position += frames;
        return true;
    }

    bool layOut(const QString& directory, const SheetScan& scan)
    {
        m_position = kLeadInFrames;
        size_t first = 0;
        while (first < m_tracks.size()) {
            size_t last = first;
            while (last + 1 < m_tracks.size() &&
                   m_tracks[last + 1].fileName == m_tracks[first].fileName)
                ++last;
            if (!layOutFile(directory, scan, first, last))
                return false;
            first = last + 1;
        }
        m_image.m_toc.firstTrack = 1;
        m_image.m_toc.leadOutFrame = int(m_position);
        return true;
    }

    // Tracks first..last share one file.
    bool layOutFile(const QString& directory, const SheetScan& scan, size_t first, size_t last)
    {
        const QString name = m_tracks[first].fileName;
        const QByteArray rawPath = findFileByRawName(directory, m_tracks[first].rawFileName);
        const QString path =
            rawPath.isEmpty() ? resolve(directory, name) : QDir(directory).filePath(name);
        const ImageFile::Kind kind = kindOf(name, scan);
        auto file = ImageFile::open(rawPath.isEmpty() ? QFile::encodeName(path) : rawPath, path,
                                    kind, &m_error);
        if (!file)
            return false;
        const std::int64_t fileBytes = file->byteCount();
        // Decoded sound has no sector structure of its own: every sector is CD audio.
        const bool soundFile = kind == ImageFile::Kind::Sound;
        const int fileIndex = int(m_image.m_files.size());
        m_image.m_files.push_back(std::move(file));

        // Where each track's own sectors begin in the file.
        std::vector<long> begin(last - first + 1);
        for (size_t k = first; k <= last; ++k) {
            const SheetTrack& t = m_tracks[k];
            long b = t.index1;
            if (k == first)
                b = 0; // sectors ahead of the first track's INDEX 01 are its hidden pregap
            else if (t.index0 >= 0 && t.index0 <= t.index1)
                b = t.index0;
            if (k > first && (t.index1 <= m_tracks[k - 1].index1 || b <= m_tracks[k - 1].index1))
                return fail(QStringLiteral("The INDEX times of track %1 in %2 are out of order")
                                .arg(t.number)
                                .arg(name));
            begin[k - first] = b;
        }

        std::int64_t byteOffset = 0;
        for (size_t k = first; k <= last; ++k) {
            const SheetTrack& t = m_tracks[k];
            const std::int64_t block = soundFile ? AudioSource::BytesPerFrame : t.blockSize;
            const std::int64_t start = begin[k - first];
            // A raw file's partial last sector is not part of the disc; decoded sound is
            // padded to a whole sector so none of it is lost.
            const std::int64_t rest = fileBytes - byteOffset;
            const std::int64_t available = soundFile ? (rest + block - 1) / block : rest / block;
            const std::int64_t sectors = k < last ? begin[k - first + 1] - start : available;
            if (sectors > available || sectors <= t.index1 - start) {
                // A track that runs past the end is cut off by the next one's INDEX.
                const int missing = sectors > available ? m_tracks[k + 1].number : t.number;
                return fail(QStringLiteral("%1 is too short for track %2: the file is "
                                           "truncated or its INDEX times are wrong")
                                .arg(path)
                                .arg(missing));
            }
            if (!addExtent(t.pregap, -1, 0))
                return false;
            m_image.m_toc.tracks.push_back({int(m_position + (t.index1 - start)), t.audio});
            if (!addExtent(sectors, t.audio ? fileIndex : -1, byteOffset))
                return false;
            if (!addExtent(t.postgap, -1, 0))
                return false;
            byteOffset += sectors * block;
        }
        return true;
    }

    DiscImage& m_image;
    QString& m_error;
    std::vector<SheetTrack> m_tracks;
    size_t m_nextFileLine = 0;
    std::int64_t m_position = 0;
};

std::unique_ptr<DiscImage> DiscImage::open(const QString& cuePath, QString* error)
{
    QString message;
    std::unique_ptr<DiscImage> image(new DiscImage);
    image->m_cuePath = cuePath;
    CueSheetLoader loader(*image, &message);
    if (!loader.load(cuePath)) {
        if (error)
            *error = message;
        return nullptr;
    }
    return image;
}

DiscImage::~DiscImage() = default;

bool DiscImage::doorOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_doorOpen;
}

DiscToc DiscImage::toc() const
{
    std::lock_guard lock(m_mutex);
    return m_doorOpen || m_unreadable ? DiscToc{} : m_toc;
}

QString DiscImage::trackTitle(int track) const
{
    std::lock_guard lock(m_mutex);
    return m_trackTitles.value(track - 1);
}

DiscText DiscImage::discText() const
{
    std::lock_guard lock(m_mutex); // closeTray() replaces the texts on the reader thread
    return {m_title, m_performer, m_trackTitles};
}

QString DiscImage::trackPerformer(int track) const
{
    std::lock_guard lock(m_mutex);
    return m_trackPerformers.value(track - 1);
}

QString DiscImage::errorText() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

bool DiscImage::eject()
{
    std::lock_guard lock(m_mutex);
    m_doorOpen = true;
    return true;
}

bool DiscImage::closeTray()
{
    QString error;
    std::unique_ptr<DiscImage> fresh = open(m_cuePath, &error);
    std::lock_guard lock(m_mutex);
    m_doorOpen = false;
    m_unreadable = !fresh;
    if (!fresh) {
        m_error = error;
        return false;
    }
    m_toc = std::move(fresh->m_toc);
    m_extents = std::move(fresh->m_extents);
    m_files = std::move(fresh->m_files);
    m_title = std::move(fresh->m_title);
    m_performer = std::move(fresh->m_performer);
    m_trackTitles = std::move(fresh->m_trackTitles);
    m_trackPerformers = std::move(fresh->m_trackPerformers);
    m_error.clear();
    return true;
}

int DiscImage::read(int frame, int count, std::uint8_t* out)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_doorOpen || m_unreadable) {
            m_error = QStringLiteral("There is no disc in the drive");
            return -1;
        }
    }
    if (count <= 0)
        return 0;
    std::memset(out, 0, size_t(count) * BytesPerFrame);
    auto extent = std::upper_bound(m_extents.begin(), m_extents.end(), frame,
                                   [](int f, const Extent& e) { return f < e.startFrame; });
    if (extent != m_extents.begin())
        --extent;
    const std::int64_t end = std::int64_t(frame) + count;
    for (; extent != m_extents.end() && extent->startFrame < end; ++extent) {
        const std::int64_t from = std::max<std::int64_t>(frame, extent->startFrame);
        const std::int64_t to = std::min<std::int64_t>(end, extent->startFrame + extent->frames);
        if (from >= to || extent->file < 0)
            continue;
        QString error;
        const std::int64_t offset =
            extent->byteOffset + (from - extent->startFrame) * BytesPerFrame;
        std::uint8_t* target = out + (from - frame) * BytesPerFrame;
        if (!m_files[size_t(extent->file)]->read(offset, int((to - from) * BytesPerFrame), target,
                                                 &error)) {
            std::lock_guard lock(m_mutex);
            m_error = error;
            return -1;
        }
    }
    return count;
}
