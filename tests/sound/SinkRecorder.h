// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

using StereoSample = std::array<std::int16_t, 2>;

// Records what the test sink plays (its monitor) into a raw CD-format file with parec.
class SinkRecorder
{
public:
    // `server`: another address than $PULSE_SERVER's.
    explicit SinkRecorder(QString path, QString server = {})
        : m_path(std::move(path)), m_server(std::move(server))
    {}
    ~SinkRecorder() { stop(); }

    // Returns once audio (the sink's silence at least) is arriving, or false after a few seconds.
    bool start()
    {
        // Removes what an earlier run left, so that bytes() counts this recording alone.
        QFile::remove(m_path);
        m_parec.setStandardOutputFile(m_path);
        QStringList arguments{"-d",           "zeltrix_test.monitor", "--format=s16le",
                              "--rate=44100", "--channels=2",         "--latency-msec=10",
                              "--raw"};
        // Without the option parec finds the server itself, by PULSE_SERVER if that is set.
        if (!m_server.isEmpty())
            arguments << "--server=" + m_server;
        m_parec.start(QStringLiteral("parec"), arguments);
        if (!m_parec.waitForStarted(3000))
            return false;
        QElapsedTimer waited;
        waited.start();
        // A stereo sample takes 4 bytes, so 441 of them are 1764 bytes, or 10 ms of sound.
        while (bytes() < 4 * 441 && waited.elapsed() < 5000)
            QThread::msleep(5);
        return bytes() >= 4 * 441;
    }

    // A new QFileInfo on each call reads the size afresh while parec is still writing; it is 0 as
    // long as no file exists.
    qint64 bytes() const { return QFileInfo(m_path).size(); }
    QString filePath() const { return m_path; }

    void stop()
    {
        // Makes a second call harmless, as when the destructor follows an explicit stop().
        if (m_parec.state() == QProcess::NotRunning)
            return;
        m_parec.terminate();
        if (!m_parec.waitForFinished(3000))
            m_parec.kill();
        // Collects the process after a kill; if it has already finished, this returns at once.
        m_parec.waitForFinished(1000);
    }

    std::vector<StereoSample> samples() const
    {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray raw = file.readAll();
        // Division drops a sample only half written when read during recording: 4098 bytes give
        // 1024 samples and leave 2 bytes out.
        std::vector<StereoSample> result(std::size_t(raw.size()) / sizeof(StereoSample));
        std::memcpy(result.data(), raw.constData(), result.size() * sizeof(StereoSample));
        return result;
    }

private:
    QString m_path;
    QString m_server;
    QProcess m_parec;
};
