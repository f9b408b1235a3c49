// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/CueSheetLoader.h"

#include "devices/DiscImage.h"
#include "devices/ImageFile.h"
#include "record/AudioCd.h"
#include "record/LocalPath.h"
#include "record/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <libcue.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

ImageFile::Kind fileKind(const QByteArray& type, const QString& name)
{
    if (type == "MOTOROLA")
        return ImageFile::Kind::RawBigEndian;
    if (type == "BINARY")
        return ImageFile::Kind::RawLittleEndian;
    if (type.isEmpty()) {
        const QString suffix = QFileInfo(name).suffix().toLower();
        if (suffix == u"bin" || suffix == u"img" || suffix == u"raw")
            return ImageFile::Kind::RawLittleEndian;
    }
    return ImageFile::Kind::Sound;
}

// The FILE line naming `rawName`, null when none does. FILE lines are matched in order from
// `nextLine` on, so a name used twice finds its own line.
const CueSheetScan::FileLine* fileLineOf(const CueSheetScan& scan, const QByteArray& rawName,
                                         size_t& nextLine)
{
    for (size_t i = nextLine; i < scan.files.size(); ++i) {
        if (scan.files[i].name == rawName) {
            nextLine = i + 1;
            return &scan.files[i];
        }
    }
    return nullptr;
}

// "The file x does not exist" as it reads after "line 3: ".
QString asClause(QString sentence)
{
    if (sentence.size() > 1 && sentence.at(0).isUpper() && sentence.at(1).isLower())
        sentence[0] = sentence.at(0).toLower();
    return sentence;
}

} // namespace

bool CueSheetLoader::load(const QString& cuePath)
{
    QByteArray text;
    if (!readSheet(cuePath, &text))
        return false;
    m_cuePath = cuePath;
    m_scan = scanCueSheet(text);
    const CueSheetScan& scan = m_scan;
    if (scan.trackLines > AudioCd::MaxTracks)
        return failAt(linesOf(AudioCd::MaxTracks + 1).track,
                      QStringLiteral("The sheet has more than 99 tracks"));
    if (!scan.problem.isEmpty())
        return fail(QStringLiteral("%1, %2").arg(cuePath, scan.problem));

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
    if (trackCount > AudioCd::MaxTracks)
        return fail(QStringLiteral("%1 has more than 99 tracks").arg(cuePath));

    readCdText(cd.get(), trackCount);
    if (!readTracks(cd.get(), trackCount))
        return false;
    const QString absolute = LocalPath::absolute(cuePath);
    return layOut(absolute.left(absolute.lastIndexOf(u'/')));
}

bool CueSheetLoader::fail(const QString& message)
{
    m_error = message;
    return false;
}

bool CueSheetLoader::failAt(int line, const QString& problem)
{
    if (line <= 0)
        return fail(problem);
    return fail(QStringLiteral("%1, line %2: %3").arg(m_cuePath).arg(line).arg(asClause(problem)));
}

CueSheetScan::TrackLines CueSheetLoader::linesOf(int track) const
{
    if (track < 1 || size_t(track) > m_scan.tracks.size())
        return {};
    return m_scan.tracks[size_t(track - 1)];
}

bool CueSheetLoader::readSheet(const QString& cuePath, QByteArray* text)
{
    RegularFile opened = RegularFile::open(LocalPath::toNative(cuePath));
    if (opened.problem != RegularFile::Problem::None)
        return fail(opened.problemText(QStringLiteral("The cue sheet"), cuePath));
    QFile file;
    if (!file.open(opened.fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return fail(QStringLiteral("Cannot open %1: %2").arg(cuePath, file.errorString()));
    opened.fd.release(); // the file closes it
    if (opened.status.st_size > kMaxCueSheetBytes)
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

void CueSheetLoader::readCdText(Cd* cd, int trackCount)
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

bool CueSheetLoader::readTracks(Cd* cd, int trackCount)
{
    for (int number = 1; number <= trackCount; ++number) {
        const Track* track = cd_get_track(cd, number);
        if (!track)
            return failAt(linesOf(number).track,
                          QStringLiteral("Track %1 cannot be read from the sheet").arg(number));
        SheetTrack t;
        t.number = number;
        t.rawFileName = track_get_filename(track);
        t.fileName = decodeText(t.rawFileName.constData());
        if (t.fileName.isEmpty())
            return failAt(linesOf(number).track,
                          QStringLiteral("Track %1 has no FILE").arg(number));
        t.audio = track_get_mode(track) == MODE_AUDIO;
        t.blockSize = blockSize(track_get_mode(track));
        t.index0 = track_get_index(track, 0);
        t.index1 = track_get_index(track, 1);
        if (t.index1 < 0)
            return failAt(linesOf(number).index1 ? linesOf(number).index1 : linesOf(number).track,
                          QStringLiteral("Track %1 has no valid INDEX 01").arg(number));
        if (t.index0 < -1)
            return failAt(linesOf(number).index0,
                          QStringLiteral("Track %1 has an invalid INDEX 00").arg(number));
        // libcue replaces a PREGAP by the INDEX 00 to 01 distance when a track has both;
        // only a PREGAP of a track without stored pregap is silence to insert.
        const long zeroPre = track_get_zero_pre(track);
        const bool preFromIndex = t.index0 >= 0 && t.index1 != 0;
        t.pregap = preFromIndex ? 0 : std::max(0L, zeroPre);
        t.postgap = std::max(0L, track_get_zero_post(track));
        if (t.pregap > AudioCd::MaxDiscFrames || t.postgap > AudioCd::MaxDiscFrames)
            return failAt(t.pregap > AudioCd::MaxDiscFrames ? linesOf(number).pregap
                                                            : linesOf(number).postgap,
                          QStringLiteral("Track %1 has an impossible gap").arg(number));
        m_tracks.push_back(t);
    }
    return true;
}

// Sheets written on Windows name files with backslashes, drive letters and any letter
// case; such a file is looked for next to the sheet as well.
QString CueSheetLoader::resolve(const QString& directory, QString name) const
{
    name.replace(u'\\', u'/');
    const QString direct = QDir(directory).filePath(name);
    if (LocalPath::exists(direct))
        return direct;
    const QString baseName = QFileInfo(name).fileName();
    // QDir reads a folder named in a code page as a folder that is not there.
    for (const QString& candidate : LocalPath::entries(directory)) {
        if (candidate.compare(baseName, Qt::CaseInsensitive) == 0 &&
            LocalPath::isFile(QDir(directory).filePath(candidate)))
            return QDir(directory).filePath(candidate);
    }
    return direct;
}

bool CueSheetLoader::addExtent(std::int64_t frames, int file, std::int64_t byteOffset, int line)
{
    if (frames <= 0)
        return true;
    if (m_position + frames > AudioCd::MaxDiscFrames)
        return failAt(line, QStringLiteral("The image is longer than a CD can hold"));
    m_image.m_extents.push_back({int(m_position), int(frames), file, byteOffset});
    m_position += frames;
    return true;
}

bool CueSheetLoader::layOut(const QString& directory)
{
    m_position = kLeadInFrames;
    size_t first = 0;
    while (first < m_tracks.size()) {
        size_t last = first;
        while (last + 1 < m_tracks.size() &&
               m_tracks[last + 1].fileName == m_tracks[first].fileName)
            ++last;
        if (!layOutFile(directory, first, last))
            return false;
        first = last + 1;
    }
    m_image.m_toc.firstTrack = 1;
    m_image.m_toc.leadOutFrame = int(m_position);
    return true;
}

// Tracks first..last share one file.
bool CueSheetLoader::layOutFile(const QString& directory, size_t first, size_t last)
{
    const QString name = m_tracks[first].fileName;
    const QByteArray rawPath = findFileByRawName(directory, m_tracks[first].rawFileName);
    const QString path =
        rawPath.isEmpty() ? resolve(directory, name) : QDir(directory).filePath(name);
    const CueSheetScan::FileLine* fileLine =
        fileLineOf(m_scan, m_tracks[first].rawFileName, m_nextFileLine);
    const ImageFile::Kind kind = fileKind(fileLine ? fileLine->type : QByteArray(), name);
    QString whyNot;
    auto file = ImageFile::open(rawPath.isEmpty() ? LocalPath::toNative(path) : rawPath, path, kind,
                                &whyNot);
    if (!file)
        return failAt(fileLine ? fileLine->line : linesOf(m_tracks[first].number).track, whyNot);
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
        if (k > first && (t.index1 <= m_tracks[k - 1].index1 || b <= m_tracks[k - 1].index1)) {
            const CueSheetScan::TrackLines lines = linesOf(t.number);
            return failAt(t.index1 <= m_tracks[k - 1].index1 ? lines.index1 : lines.index0,
                          QStringLiteral("The INDEX times of track %1 in %2 are out of order")
                              .arg(t.number)
                              .arg(name));
        }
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
            return failAt(linesOf(missing).index1,
                          QStringLiteral("%1 is too short for track %2: the file is "
                                         "truncated or its INDEX times are wrong")
                              .arg(path)
                              .arg(missing));
        }
        const CueSheetScan::TrackLines lines = linesOf(t.number);
        if (!addExtent(t.pregap, -1, 0, lines.pregap))
            return false;
        m_image.m_toc.tracks.push_back({int(m_position + (t.index1 - start)), t.audio});
        if (!addExtent(sectors, t.audio ? fileIndex : -1, byteOffset, lines.track))
            return false;
        if (!addExtent(t.postgap, -1, 0, lines.postgap))
            return false;
        byteOffset += sectors * block;
    }
    return true;
}
