#pragma once

#include "CdAudioDriver.h"

#include <QString>
#include <functional>
#include <memory>

class AudioSource;

// The default CD-audio device: reads the disc's audio from an AudioSource and plays it through
// the sound server (PulseAudio, or PipeWire's pulse server). The whole disc is one stream, so
// track changes are gapless and bit-exact; position() is the sample being heard now. Reading
// runs on a reader thread, output on the sound server's thread; status reads never wait on
// either.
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
    };

    // openSource runs in open() (once: a later close() and open() keep the source). It may throw
    // a std::exception whose text errorText(SourceUnavailable) then gives.
    explicit DigitalDriver(SourceFactory openSource, QString deviceName = {});
    ~DigitalDriver() override;

    int open() override;
    int close() override; // the device is closed; sound already playing plays on
    bool canEject() const override;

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
    QString deviceName() const override;
    bool playsWithoutProgram() const override { return false; }
    // The stream's volume as the sound server's mixer shows it (1.0 is 100 %). Set once, it
    // goes with every stream that follows.
    double volume() const override;
    void setVolume(double volume) override;

    // The error that ended the last playback by itself (ServerLost, ReadFailed), or 0;
    // cleared when playback starts again.
    int lastError() const;

private:
    class Impl;
    std::unique_ptr<Impl> d;
};
