// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devices/DeviceStatus.h"
#include "devices/SampleRing.h"
#include "devices/SoundOutput.h"
#include "player/CdAudioDriver.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class AudioSource;
class FrameReader;

// The default CD-audio device: reads the disc's audio from an AudioSource and plays it through
// the sound server (PulseAudio, or PipeWire's pulse server). The whole disc is one stream, so
// track changes are gapless and bit-exact; position() is the sample being heard now. Three
// threads share the work: the FrameReader owns the source, the SoundOutput the server, the
// caller gives commands; all three publish one DeviceStatus, which status reads copy. The
// reader's thread runs from the first open() to the driver's end, which never waits for it.
class DigitalDriver : public CdAudioDriver
{
public:
    using SourceFactory = std::function<std::unique_ptr<AudioSource>()>;

    enum Error : int
    {
        NoError = 0,
        ServerUnreachable = 1, // no sound server answered in time
        ServerLost,            // the sound server went away while playing
        ReadFailed,            // the source failed while playing; errorText adds its reason
        NoDisc,
        NotPlaying,
        NotPaused,
        OutOfRange,
        SourceUnavailable, // the factory gave no source
        DoorRefused,
        ServerHung, // the sound server stopped answering while playing
        NotAudio,   // the position is on a data track, which a drive does not play
    };

    // openSource runs in open() (once: a later close() and open() keep the source). It may throw
    // a std::exception whose text errorText(SourceUnavailable) then gives.
    explicit DigitalDriver(SourceFactory openSource, QString deviceName = {});
    ~DigitalDriver() override;

    int open() override;
    int close() override; // the device is closed; sound already playing plays on
    bool canEject() const override { return m_canEject; }

    int play() override;
    int stop() override;
    int pause() override;
    int resume() override;
    int seek(int positionMs) override;
    int openDoor() override;
    int closeDoor() override;
    int playBurst(int ms) override; // a stream of its own; mode and position stay as they are

    std::uint8_t mode() const override;
    int position() const override;
    DiscToc toc() const override;
    DiscText discText() const override; // the source's

    QString errorText(int code) const override;
    QString takeFailure() override;
    QStringList lastingFailures() const override;
    QString deviceName() const override { return m_deviceName; }
    bool playsWithoutProgram() const override { return false; }
    // The stream's volume as the sound server's mixer shows it (1.0 is 100 %): set here or in
    // the mixer, whichever was last, it goes with every stream that follows.
    double volume() const override;
    void setVolume(double volume) override;

    // The error that ended the last playback by itself (ServerLost, ReadFailed), or 0;
    // cleared when playback starts again.
    int lastError() const;

private:
    int discProblem(const DeviceStatus& status) const;
    int startPlaybackLocked(const DeviceStatus& status);
    int startStreamLocked(std::int64_t from, std::int64_t end);
    void standLocked(std::int64_t sample); // stopped, standing at `sample`
    int refuseDataLocked(std::int64_t from);
    void waitForServerLocked(std::int64_t from);
    void serverAnswers();
    int resumeLocked(const DeviceStatus& status);
    void dropStreamLocked();
    void failLocked(int error, const QString& kind, const QString& text);
    void streamEnded(SoundOutput::Ending ending, std::int64_t sample, bool burst);
    void mediumSeen(bool doorOpen, const DiscToc& toc);
    void warn(const QString& text);

    SourceFactory m_openSource;
    QString m_sourceError; // why the factory gave no source (it may throw with the reason)
    QString m_deviceName;
    bool m_canEject = false;
    StatusBoard m_board;
    // One disc swapped for another between two looks (a drive's tray is quick): the next mode
    // read says not ready once, as a drive does while its tray moves, so the poll forgets the
    // old disc before it finds the new one.
    mutable std::atomic<bool> m_swapUnseen = false;
    // Shared with the reader, whose thread may outlive the driver by a drive command.
    std::shared_ptr<SampleRing> m_ring;
    AudioSource* m_source = nullptr; // the reader's, from the first open()
    // Before the output: the sound server's thread may reach the reader until the output is gone.
    std::shared_ptr<FrameReader> m_reader;
    SoundOutput m_output;
};
