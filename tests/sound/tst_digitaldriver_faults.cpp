// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/DiscImage.h"
#include "tests/sound/DigitalDriverTest.h"
#include "tests/sound/SinkRecorder.h"
#include "tests/sound/SoundCheck.h"
#include "tests/support/ToneDisc.h"
#include "tests/support/ToneImage.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtTest>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A socket that takes connections into its backlog and never answers: a hung sound server.
class SilentServer
{
public:
    explicit SilentServer(const QString& path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = path.toLocal8Bit();
        std::memcpy(address.sun_path, name.constData(),
                    std::min<std::size_t>(name.size(), sizeof address.sun_path - 1));
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_fd, 8);
    }
    ~SilentServer() { ::close(m_fd); }

private:
    int m_fd = -1;
};

} // namespace

void DigitalDriverTest::withoutServer_data()
{
    QTest::addColumn<bool>("hungServer");
    QTest::newRow("no server at the address") << false;
    QTest::newRow("server that never answers") << true;
}

void DigitalDriverTest::withoutServer()
{
    QFETCH(bool, hungServer);
    const QString socket = m_dir->filePath("native");
    std::unique_ptr<SilentServer> silent;
    if (hungServer)
        silent = std::make_unique<SilentServer>(socket);
    ServerOverride server("unix:" + socket.toLocal8Bit());

    makeDriver();
    QCOMPARE(int(m_driver->mode()), Stopped);
    QCOMPARE(m_driver->toc().trackCount(), 3);
    QCOMPARE(m_driver->position(), trackStartMs(1));

    QElapsedTimer timer;
    timer.start();
    const int error = m_driver->play();
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(error, int(DigitalDriver::ServerUnreachable));
    QVERIFY(m_driver->errorText(error).contains("sound server"));
    QVERIFY(m_driver->takeFailure().contains("No sound server"));
    // The disc plays once a server answers; until then nothing moves.
    QCOMPARE(int(m_driver->mode()), Playing);
    QCOMPARE(m_driver->position(), trackStartMs(1));
    QCOMPARE(m_driver->play(), 0);
    QCOMPARE(m_driver->stop(), 0);
    QCOMPARE(m_driver->play(), int(DigitalDriver::ServerUnreachable));
    QCOMPARE(m_driver->takeFailure(), QString()); // once for the whole outage
    QCOMPARE(m_driver->stop(), 0);
    QCOMPARE(int(m_driver->mode()), Stopped);

    timer.restart(); // a scan's cue does not wait for the server at all
    QCOMPARE(m_driver->playBurst(200), 0);
    QVERIFY2(timer.elapsed() < 500, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(int(m_driver->mode()), Stopped);
}

void DigitalDriverTest::readErrorStopsWithItsReason()
{
    makeDriver();
    m_disc->failFromFrame(ToneDisc::trackStartFrame(1) + 60);
    QCOMPARE(m_driver->play(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(int(m_driver->mode()), Stopped, 5000);
    QCOMPARE(m_driver->lastError(), int(DigitalDriver::ReadFailed));
    QVERIFY(m_driver->errorText(m_driver->lastError()).contains("the image file is gone"));
    const int stoppedAt = m_driver->position();
    QVERIFY(stoppedAt >= trackStartMs(1) &&
            stoppedAt <= framesToMs(ToneDisc::trackStartFrame(1) + 60));

    // Told once: playing again meets the same error and says nothing more.
    QVERIFY(m_driver->takeFailure().contains("the image file is gone"));
    QCOMPARE(m_driver->play(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(int(m_driver->mode()), Stopped, 5000);
    QCOMPARE(m_driver->lastError(), int(DigitalDriver::ReadFailed));
    QCOMPARE(m_driver->takeFailure(), QString());
}

void DigitalDriverTest::playThenKill(PrivateSoundServer& server)
{
    QVERIFY(server.started());
    makeDriver();
    QCOMPARE(m_driver->play(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(m_driver->position() > trackStartMs(1) + 200, 5000);
    QVERIFY(server.kill());
    QTRY_COMPARE_WITH_TIMEOUT(m_driver->lastError(), int(DigitalDriver::ServerLost), 5000);
}

// The loss is told once; the disc still plays, standing where the sound stopped, and a Play
// after a Stop says once that no server answers.
void DigitalDriverTest::serverGoneWaitsAndTellsOnce()
{
    PrivateSoundServer server(m_dir->filePath("server"));
    playThenKill(server);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(m_driver->errorText(m_driver->lastError()).contains("sound server"));
    QCOMPARE(int(m_driver->mode()), Playing);
    const int stood = m_driver->position();
    QVERIFY(stood > trackStartMs(1));
    QVERIFY(m_driver->takeFailure().contains("sound server"));
    QCOMPARE(m_driver->play(), 0); // playing already
    QCOMPARE(m_driver->takeFailure(), QString());
    QCOMPARE(m_driver->position(), stood);

    QCOMPARE(m_driver->stop(), 0);
    QCOMPARE(m_driver->position(), stood);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(m_driver->play(), int(DigitalDriver::ServerUnreachable));
    QVERIFY(timer.elapsed() < 3000);
    QVERIFY(m_driver->takeFailure().contains("No sound server"));
    QCOMPARE(m_driver->stop(), 0);
    QCOMPARE(m_driver->play(), int(DigitalDriver::ServerUnreachable));
    QCOMPARE(m_driver->takeFailure(), QString());
}

void DigitalDriverTest::serverBackPlaysOn_data()
{
    QTest::addColumn<bool>("soughtMeanwhile");
    QTest::newRow("by itself, from where the sound stopped") << false;
    QTest::newRow("stopped and sought meanwhile, at the next play") << true;
}

// A new server at the same address: the driver finds it by itself, and the disc is heard again
// bit-exact, from where it stands.
void DigitalDriverTest::serverBackPlaysOn()
{
    QFETCH(bool, soughtMeanwhile);
    PrivateSoundServer server(m_dir->filePath("server"));
    playThenKill(server);
    if (QTest::currentTestFailed())
        return;
    const QString lost = m_driver->takeFailure();
    QVERIFY(lost.contains("sound server"));
    // The loss holds while no server answers, and is over once one does.
    QCOMPARE(m_driver->lastingFailures(), QStringList{lost});
    int from = m_driver->position();
    if (soughtMeanwhile) {
        QCOMPARE(m_driver->stop(), 0);
        from = trackStartMs(2);
        QCOMPARE(m_driver->seek(from), 0);
    }

    // The recorder listens before the driver can find the server, so the first sound is heard.
    m_recorder =
        std::make_unique<SinkRecorder>(m_dir->filePath("sink.raw"), server.controlAddress());
    QVERIFY(server.restartListenedBy(*m_recorder));
    if (soughtMeanwhile)
        QTRY_COMPARE_WITH_TIMEOUT(m_driver->play(), 0, 5000);
    QCOMPARE(int(m_driver->mode()), Playing);
    QTRY_VERIFY_WITH_TIMEOUT(m_driver->position() > from + 500, 5000);
    QCOMPARE(m_driver->lastingFailures(), QStringList());
    QTRY_VERIFY_WITH_TIMEOUT(matchDisc(m_recorder->samples(), sampleAt(from)).count > 44100 / 2,
                             10000);
    m_driver->stop();
    m_recorder->stop();
    m_driver->takeFailure(); // a Play before the server was back may have said so

    // Where the sound stopped is known to the millisecond the position gives.
    const DiscMatch heard = matchDisc(m_recorder->samples(), sampleAt(from));
    QVERIFY2(std::abs(heard.firstSample - sampleAt(from)) < 44100 / 1000 + 1,
             qPrintable(QString::number(heard.firstSample - sampleAt(from))));
    QCOMPARE(heard.mismatchAt, -1);
    QCOMPARE(heard.gaps, 0);
    QVERIFY(heard.count > 44100 / 2);
    m_recorder.reset();
}

// A server that stops answering (SIGSTOP) must not freeze the caller: each command returns
// within a fraction of a second, and the failure is told once.
void DigitalDriverTest::hungServerNeverHoldsACommand()
{
    const QString serverDir = m_dir->filePath("server");
    PrivateSoundServer server(serverDir);
    QVERIFY(server.started());
    QFile pidFile(serverDir + "/run/pulse/pid");
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    const pid_t serverPid = pid_t(pidFile.readAll().trimmed().toInt());
    QVERIFY(serverPid > 0);

    makeDriver();
    QCOMPARE(m_driver->play(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(m_driver->position() > trackStartMs(1) + 200, 5000);
    QCOMPARE(::kill(serverPid, SIGSTOP), 0);

    QElapsedTimer timer;
    auto quick = [&timer] { return timer.elapsed() < 1000; };
    timer.start();
    QCOMPARE(m_driver->pause(), int(DigitalDriver::ServerHung));
    QVERIFY2(quick(), qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(int(m_driver->mode()), Stopped);
    QVERIFY(m_driver->takeFailure().contains("does not answer"));

    timer.restart();
    QCOMPARE(m_driver->play(), 0); // the server takes the stream but never plays it
    QVERIFY2(quick(), qPrintable(QString::number(timer.elapsed())));
    QTRY_COMPARE_WITH_TIMEOUT(int(m_driver->mode()), Stopped, 5000);
    QCOMPARE(m_driver->lastError(), int(DigitalDriver::ServerHung));
    QCOMPARE(m_driver->takeFailure(), QString()); // told already
    timer.restart();
    QCOMPARE(m_driver->seek(trackStartMs(2)), 0);
    QCOMPARE(m_driver->stop(), 0);
    QVERIFY2(quick(), qPrintable(QString::number(timer.elapsed())));

    QCOMPARE(::kill(serverPid, SIGCONT), 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_driver->play(), 0, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(m_driver->position() > trackStartMs(2) + 200, 5000);
    m_driver->stop();
}

// The image's data file shortened while it plays: one failure; eject and close read the image
// again, so the shorter disc loads, and so does the whole one put back behind the door.
void DigitalDriverTest::changedImageIsToldOnceAndReloadsBehindTheDoor()
{
    QString cuePath;
    QVERIFY(writeToneImage(m_dir->path(), 3, &cuePath));
    DigitalDriver driver([cuePath]() -> std::unique_ptr<AudioSource> {
        QString error;
        auto image = DiscImage::open(cuePath, &error);
        if (!image)
            throw std::runtime_error(error.toStdString());
        return image;
    });
    QCOMPARE(driver.open(), 0);
    QCOMPARE(driver.toc().leadOutFrame, ToneDisc::trackStartFrame(4));

    QCOMPARE(driver.play(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(driver.position() > trackStartMs(1) + 100, 5000);
    // Past what the reader has read ahead (two seconds), inside track 3.
    const int keptFrames = 2 * ToneDisc::TrackFrames + 60;
    QFile bin(m_dir->filePath("tone.bin"));
    QVERIFY(bin.resize(qint64(keptFrames) * AudioSource::BytesPerFrame));
    QTRY_COMPARE_WITH_TIMEOUT(int(driver.mode()), Stopped, 8000);
    QCOMPARE(driver.lastError(), int(DigitalDriver::ReadFailed));
    const QString told = driver.takeFailure();
    QVERIFY2(told.contains("has become shorter"), qPrintable(told));
    QVERIFY(driver.position() > trackStartMs(2));

    QCOMPARE(driver.play(), 0); // the same error again is not told again
    QTRY_COMPARE_WITH_TIMEOUT(int(driver.mode()), Stopped, 5000);
    QCOMPARE(driver.takeFailure(), QString());

    QCOMPARE(driver.openDoor(), 0);
    QCOMPARE(int(driver.mode()), int(DeviceMode::Open));
    QCOMPARE(driver.closeDoor(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(int(driver.mode()), Stopped, 3000);
    QCOMPARE(driver.toc().leadOutFrame, kLeadInFrames + keptFrames);

    QCOMPARE(driver.openDoor(), 0);
    QString again;
    QVERIFY(QFile::remove(m_dir->filePath("tone.bin")));
    QVERIFY(writeToneImage(m_dir->path(), 3, &again));
    QCOMPARE(driver.closeDoor(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(driver.toc().leadOutFrame, ToneDisc::trackStartFrame(4), 3000);
    QCOMPARE(int(driver.mode()), Stopped);
    QCOMPARE(driver.position(), trackStartMs(1));
    QCOMPARE(driver.takeFailure(), QString());
}
