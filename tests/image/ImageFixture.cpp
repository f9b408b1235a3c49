// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/image/ImageFixture.h"

#include "devices/AudioSource.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <cstdint>
#include <memory>
#include <sndfile.h>
#include <sys/stat.h>

namespace {

// Every file gets its own bytes so that a read from the wrong place shows.
QByteArray noise(int bytes, quint32 seed)
{
    QByteArray data(bytes, Qt::Uninitialized);
    quint32 state = seed * 2654435761u + 12345u;
    for (char& c : data) {
        state = state * 1664525u + 1013904223u;
        c = char(state >> 24);
    }
    return data;
}

QByteArray swapped(QByteArray data)
{
    for (qsizetype i = 0; i + 1 < data.size(); i += 2)
        std::swap(data[i], data[i + 1]);
    return data;
}

struct SndfileCloser
{
    void operator()(SNDFILE* file) const { sf_close(file); }
};

// Writes 16-bit WAVE audio from interleaved samples; returns false when libsndfile refuses.
bool writeWave(const QString& path, const QByteArray& samples, int channels, int rate)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    std::unique_ptr<SNDFILE, SndfileCloser> file(
        sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info));
    if (!file)
        return false;
    const sf_count_t frames = samples.size() / 2 / channels;
    return sf_writef_short(file.get(), reinterpret_cast<const short*>(samples.constData()),
                           frames) == frames;
}

} // namespace

ImageFixture::ImageFixture() = default;

void ImageFixture::addFiles(const QStringList& specs)
{
    for (const QString& spec : specs)
        addFile(spec);
}

void ImageFixture::addFile(const QString& spec)
{
    const QStringList parts = spec.split(u':');
    const QString name = parts.value(0);
    const QString kind = parts.value(1);
    const int frames = parts.value(2).toInt();
    const int bytes = frames * AudioSource::BytesPerFrame;
    const quint32 seed = quint32(qHash(name));
    const QString filePath = path(name);
    QByteArray stream = noise(bytes, seed);
    QFile file(filePath);

    if (kind == u"bin" || kind == u"motorola") {
        file.open(QIODevice::WriteOnly);
        file.write(kind == u"bin" ? stream : swapped(stream));
    } else if (kind == u"wav") {
        writeWave(filePath, stream, 2, 44100);
    } else if (kind == u"wavmono") {
        const QByteArray mono = noise(bytes / 2, seed);
        stream.clear();
        for (qsizetype i = 0; i < mono.size(); i += 2)
            stream += mono.mid(i, 2) + mono.mid(i, 2);
        writeWave(filePath, mono, 1, 44100);
    } else if (kind == u"wav48k") {
        writeWave(filePath, stream, 2, 48000);
    } else if (kind == u"wav6ch") {
        writeWave(filePath, noise(bytes * 3, seed), 6, 44100);
    } else if (kind == u"text") {
        file.open(QIODevice::WriteOnly);
        file.write("this is not audio\n");
    } else if (kind == u"empty") {
        file.open(QIODevice::WriteOnly);
    } else if (kind == u"fifo") {
        ::mkfifo(QFile::encodeName(filePath).constData(), 0600);
    } else if (kind == u"zero") {
        QFile::link(QStringLiteral("/dev/zero"), filePath);
    } else {
        qFatal("unknown fixture kind %s", qPrintable(kind));
    }
    m_streams.insert(name, stream);
}

QString ImageFixture::writeText(const QString& name, const QString& text)
{
    QFile file(path(name));
    file.open(QIODevice::WriteOnly);
    file.write(text.toUtf8());
    return file.fileName();
}

QByteArray ImageFixture::flatten(const QStringList& pieces) const
{
    QByteArray disc;
    for (const QString& piece : pieces) {
        if (piece.startsWith(u"silence:"))
            disc += QByteArray(piece.mid(8).toInt() * AudioSource::BytesPerFrame, '\0');
        else
            disc += m_streams.value(piece);
    }
    return disc;
}

std::optional<DiscToc> cdInfoToc(const QString& cuePath, QString* output)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("cd-info"));
    if (program.isEmpty())
        return std::nullopt;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, {QStringLiteral("--no-device-info"), QStringLiteral("--no-header"),
                            QStringLiteral("--no-analyze"), QStringLiteral("--cue-file"), cuePath});
    if (!process.waitForFinished(60000))
        return std::nullopt;
    *output = QString::fromLocal8Bit(process.readAll());

    // "  1: 00:02:00  000000 audio  false ..." and "170: 00:06:00  000300 leadout ..."
    static const QRegularExpression line(
        QStringLiteral("^\\s*(\\d+): \\d\\d:\\d\\d:\\d\\d\\s+(\\d+) (audio|data|leadout)"),
        QRegularExpression::MultilineOption);
    DiscToc toc;
    bool first = true;
    auto matches = line.globalMatch(*output);
    while (matches.hasNext()) {
        const auto match = matches.next();
        const int frame = match.captured(2).toInt() + kLeadInFrames;
        if (match.captured(3) == u"leadout") {
            toc.leadOutFrame = frame;
            continue;
        }
        if (first)
            toc.firstTrack = match.captured(1).toInt();
        first = false;
        toc.tracks.push_back({frame, match.captured(3) == u"audio"});
    }
    if (toc.empty() || toc.leadOutFrame == 0)
        return std::nullopt;
    return toc;
}
