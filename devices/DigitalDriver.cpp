// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/DigitalDriver.h"

#include "devices/AudioSource.h"
#include "devices/DeviceStatus.h"
#include "devices/DevicesLog.h"
#include "devices/FrameReader.h"
#include "devices/SampleRing.h"
#include "devices/SoundOutput.h"

#include <algorithm>
#include <exception>
#include <memory>

namespace {

constexpr int SampleRate = DeviceStatus::SampleRate;

// Failures of one kind are told once until sound is heard again.
const QString ServerKind = QStringLiteral("server");
// A Play that finds no server is told once per outage, even after the loss was told.
const QString UnreachableKind = QStringLiteral("unreachable");
const QString ReadKind = QStringLiteral("read");
const QString DataKind = QStringLiteral("data");

int sampleToMs(std::int64_t sample)
{
    return int(sample * 1000 / SampleRate);
}

// Rounded up, so that a position set in milliseconds reads back as the same milliseconds.
std::int64_t msToSample(std::int64_t ms)
{
    return (ms * (SampleRate / 100) + 9) / 10;
}

std::int64_t frameToSample(int frame)
{
    return std::int64_t(frame) * AudioSource::SamplesPerFrame;
}

int sampleToFrame(std::int64_t sample)
{
    return int(sample / AudioSource::SamplesPerFrame);
}

// A disc that starts with a data track stands at its first audio track.
std::int64_t firstSample(const DiscToc& toc)
{
    return toc.empty() ? 0 : frameToSample(toc.firstAudioFrame());
}

std::int64_t endSample(const DiscToc& toc)
{
    return toc.empty() ? 0 : frameToSample(toc.leadOutFrame);
}

// Playing goes on to the end of the audio it starts in; a drive stops where a data track (or the
// gap before a data session) begins.
std::int64_t playEndSample(const DiscToc& toc, std::int64_t from)
{
    return frameToSample(toc.audioRunEndFrame(sampleToFrame(from)));
}

} // namespace

DigitalDriver::DigitalDriver(SourceFactory openSource, QString deviceName)
    : m_openSource(std::move(openSource)), m_deviceName(std::move(deviceName)),
      m_ring(std::make_shared<SampleRing>(0)),
      m_output(
          *m_ring, m_board, [this] { m_reader->wake(); },
          [this](SoundOutput::Ending ending, std::int64_t sample, bool burst) {
              streamEnded(ending, sample, burst);
          },
          [this] { serverAnswers(); })
{}

DigitalDriver::~DigitalDriver()
{
    // Nothing reaches the driver from the reader from here on; its thread ends by itself once
    // the drive command it may be in is over.
    if (m_reader)
        m_reader->end();
    if (!m_output.valid())
        return;
    // Until the output is gone its thread may still call in: it finds the reader ended and no
    // playback to take up again.
    SoundOutput::Lock lock(m_output);
    dropStreamLocked();
    standLocked(m_board.snapshot().standSample);
}

int DigitalDriver::open()
{
    if (!m_output.valid())
        return ServerUnreachable;
    if (!m_reader) {
        std::unique_ptr<AudioSource> source;
        try {
            if (m_openSource)
                source = m_openSource();
        } catch (const std::exception& error) {
            m_sourceError = QString::fromUtf8(error.what());
        } catch (...) {
        }
        if (!source)
            return SourceUnavailable;
        m_source = source.get();
        m_canEject = source->canEject();
        m_ring->setCapacity(source->readAheadBytes());
        m_board.update([](DeviceStatus& status) { status.sourceOpen = true; });
        const bool slow = source->slowToAnswer();
        if (!slow) {
            const bool doorOpen = source->doorOpen();
            mediumSeen(doorOpen, doorOpen ? DiscToc{} : source->toc());
        }
        m_reader = DriveWorker::launch<FrameReader>(
            std::move(source), m_ring,
            FrameReader::Owner{
                [this] {
                    SoundOutput::Lock lock(m_output);
                    m_output.feed();
                },
                [this](bool doorOpen, const DiscToc& toc) { mediumSeen(doorOpen, toc); },
                [this](const QString& text) { warn(text); }});
        // A drive may take seconds to answer: its first look runs on the reader. The window
        // asks at once whether there is a disc (and grows when there is one), so a drive that
        // answers quickly is given the time to; one that takes longer shows its disc later.
        if (slow) {
            m_reader->lookSoon();
            m_reader->waitForFirstLook(FirstLookPatience);
        }
    }
    SoundOutput::Lock lock(m_output);
    m_output.startConnecting(); // so that the first play finds the server ready
    return NoError;
}

// Why a disc command cannot be carried out, or 0.
int DigitalDriver::discProblem(const DeviceStatus& status) const
{
    if (!m_source)
        return SourceUnavailable;
    if (!status.hasDisc())
        return NoDisc;
    return NoError;
}

int DigitalDriver::play()
{
    if (!m_output.valid())
        return ServerUnreachable;
    SoundOutput::Lock lock(m_output);
    const DeviceStatus status = m_board.snapshot();
    if (int problem = discProblem(status))
        return problem;
    switch (status.transport) {
    case DeviceMode::Playing:
        return NoError;
    case DeviceMode::Paused:
        return resumeLocked(status);
    default:
        return startPlaybackLocked(status);
    }
}

int DigitalDriver::startPlaybackLocked(const DeviceStatus& status)
{
    dropStreamLocked(); // a cue, or a paused stream that has been sought away from
    const std::int64_t from = status.standSample;
    const std::int64_t end = playEndSample(status.toc, from);
    const std::int64_t audioEnd = frameToSample(status.toc.audioEndFrame());
    if (audioEnd > 0 && from >= audioEnd) {
        standLocked(from); // past the disc's music: nothing left to play
        return NoError;
    }
    if (from >= end)
        return refuseDataLocked(from);
    if (!m_output.waitUntilConnected()) {
        // The disc plays as soon as a server answers; until then the position stands.
        waitForServerLocked(from);
        failLocked(ServerUnreachable, UnreachableKind, errorText(ServerUnreachable));
        return ServerUnreachable;
    }
    return startStreamLocked(from, end);
}

int DigitalDriver::startStreamLocked(std::int64_t from, std::int64_t end)
{
    m_reader->start(from, end);
    if (!m_output.startStream(from, false)) {
        m_reader->cancel();
        return ServerLost;
    }
    m_board.update([from](DeviceStatus& s) {
        s.transport = DeviceMode::Playing;
        s.waitingForServer = false;
        s.lastError = NoError;
        s.lastErrorText.clear();
        s.heardSample = from;
        s.heardLimit = from;
        s.heardAt = DeviceStatus::Clock::now();
        s.advancing = false;
    });
    return NoError;
}

// A data track, or the gap before a data session: a drive refuses to play it as audio, and stays
// standing there. Told once, as the drive's answer to Play.
int DigitalDriver::refuseDataLocked(std::int64_t from)
{
    standLocked(from);
    const DiscToc toc = m_board.snapshot().toc;
    const int index = toc.trackIndexAt(sampleToFrame(from));
    const QString text =
        index < 0 ? QStringLiteral("The position lies between the disc's sessions: there is no "
                                   "audio to play.")
                  : QStringLiteral("Track %1 is a data track, not an audio track: it cannot be "
                                   "played.")
                        .arg(toc.firstTrack + index);
    if (m_board.update([&](DeviceStatus& s) { return s.tell(DataKind, text); }))
        qCWarning(lcDevices).noquote() << text;
    return NotAudio;
}

void DigitalDriver::standLocked(std::int64_t sample)
{
    m_board.update([sample](DeviceStatus& s) {
        s.transport = DeviceMode::Stopped;
        s.waitingForServer = false;
        s.standSample = sample;
    });
}

void DigitalDriver::waitForServerLocked(std::int64_t from)
{
    m_board.update([from](DeviceStatus& s) {
        s.transport = DeviceMode::Playing;
        s.waitingForServer = true;
        s.heardSample = from;
        s.heardLimit = from;
        s.advancing = false;
    });
}

// On the sound server's thread, locked: a disc that was playing when the server went plays on
// from where its sound stopped.
void DigitalDriver::serverAnswers()
{
    const DeviceStatus status = m_board.snapshot();
    if (!status.waitingForServer || status.transport != DeviceMode::Playing || !status.hasDisc())
        return;
    qCInfo(lcDevices) << "Playing on where the sound stopped";
    if (startStreamLocked(status.heardSample, playEndSample(status.toc, status.heardSample)) !=
        NoError)
        waitForServerLocked(status.heardSample);
}

void DigitalDriver::dropStreamLocked()
{
    m_output.dropStream();
    if (m_reader)
        m_reader->cancel();
}

void DigitalDriver::failLocked(int error, const QString& kind, const QString& text)
{
    if (m_board.update([&](DeviceStatus& s) { return s.fail(error, kind, text); }))
        qCWarning(lcDevices).noquote() << text;
}

void DigitalDriver::warn(const QString& text)
{
    if (m_board.update([&](DeviceStatus& s) { return s.tell(ReadKind + text, text); }))
        qCWarning(lcDevices).noquote() << text;
}

// On the sound server's thread, locked.
void DigitalDriver::streamEnded(SoundOutput::Ending ending, std::int64_t sample, bool burst)
{
    const QString readError = m_ring->error(); // before the ring is emptied
    if (m_reader)
        m_reader->cancel();
    if (burst) // a cue: the device still stands where it began
        return;
    const DeviceStatus status = m_board.snapshot();
    // A paused device stays paused where it was: resuming starts a new stream there.
    if (ending == SoundOutput::Ending::ServerLost && status.transport == DeviceMode::Playing) {
        waitForServerLocked(sample);
    } else if (status.transport != DeviceMode::Paused) {
        standLocked(sample);
    }
    switch (ending) {
    case SoundOutput::Ending::Finished:
        if (!readError.isEmpty())
            failLocked(ReadFailed, ReadKind,
                       QStringLiteral("The disc could not be read: %1").arg(readError));
        break;
    case SoundOutput::Ending::ServerLost:
        failLocked(ServerLost, ServerKind, errorText(ServerLost));
        break;
    case SoundOutput::Ending::ServerHung:
        failLocked(ServerHung, ServerKind, errorText(ServerHung));
        break;
    }
}

int DigitalDriver::stop()
{
    if (!m_output.valid())
        return NoError;
    SoundOutput::Lock lock(m_output);
    const DeviceStatus status = m_board.snapshot();
    std::int64_t stand = status.standSample;
    if (status.transport == DeviceMode::Playing && m_output.hasStream() && !m_output.isBurst())
        stand = m_output.heard();
    else if (status.transport == DeviceMode::Playing)
        stand = status.heardNow();
    dropStreamLocked();
    standLocked(stand);
    return NoError;
}

int DigitalDriver::pause()
{
    if (!m_output.valid())
        return NotPlaying;
    SoundOutput::Lock lock(m_output);
    DeviceStatus status = m_board.snapshot();
    if (status.transport == DeviceMode::Paused)
        return NoError;
    if (status.transport != DeviceMode::Playing)
        return NotPlaying;
    if (status.waitingForServer) {
        m_board.update([](DeviceStatus& s) {
            s.transport = DeviceMode::Paused;
            s.waitingForServer = false;
            s.standSample = s.heardSample;
        });
        return NoError;
    }
    std::int64_t heard = status.heardNow();
    const bool answered = m_output.pause(&heard);
    // Every wait lets the server's thread run: playback may have ended meanwhile.
    status = m_board.snapshot();
    if (status.transport != DeviceMode::Playing)
        return status.lastError ? status.lastError : int(NotPlaying);
    if (!answered) {
        dropStreamLocked();
        standLocked(heard);
        failLocked(ServerHung, ServerKind, errorText(ServerHung));
        return ServerHung;
    }
    if (!m_output.hasStream())
        m_reader->cancel();
    m_board.update([heard](DeviceStatus& s) {
        s.transport = DeviceMode::Paused;
        s.standSample = heard;
    });
    return NoError;
}

int DigitalDriver::resumeLocked(const DeviceStatus& status)
{
    if (status.transport != DeviceMode::Paused)
        return NotPaused;
    // Sought while paused, or cued since: start afresh where the device stands.
    if (!m_output.hasStream() || m_output.isBurst() || !m_output.resume())
        return startPlaybackLocked(status);
    const std::int64_t from = status.standSample;
    m_board.update([from](DeviceStatus& s) {
        s.transport = DeviceMode::Playing;
        s.heardSample = from;
        s.heardAt = DeviceStatus::Clock::now();
        s.advancing = false;
    });
    return NoError;
}

int DigitalDriver::resume()
{
    if (!m_output.valid())
        return NotPaused;
    SoundOutput::Lock lock(m_output);
    return resumeLocked(m_board.snapshot());
}

int DigitalDriver::seek(int positionMs)
{
    if (!m_output.valid())
        return SourceUnavailable;
    SoundOutput::Lock lock(m_output);
    const DeviceStatus status = m_board.snapshot();
    if (int problem = discProblem(status))
        return problem;
    // Positions before the first track are the disc's opening silence, and play as such.
    const std::int64_t sample = msToSample(std::max(positionMs, 0));
    if (sample > endSample(status.toc))
        return OutOfRange;
    if (m_output.hasStream())
        dropStreamLocked();
    m_board.update([sample](DeviceStatus& s) {
        if (s.transport == DeviceMode::Playing)
            s.transport = DeviceMode::Stopped;
        s.waitingForServer = false;
        s.standSample = sample;
    });
    return NoError;
}

int DigitalDriver::openDoor()
{
    if (!m_source)
        return SourceUnavailable;
    stop(); // a drive stops playing when its tray opens
    // A drive may be in the middle of a slow read: the door shows open at once, and the reader
    // opens it once the drive is free; a refusal is told then.
    m_board.update([](DeviceStatus& s) { s.doorOpen = true; });
    m_reader->post([](AudioSource& source) { return source.eject(); },
                   [this](bool ejected) {
                       if (ejected)
                           return;
                       SoundOutput::Lock lock(m_output);
                       failLocked(DoorRefused, ReadKind, errorText(DoorRefused));
                   });
    return NoError;
}

int DigitalDriver::closeDoor()
{
    if (!m_source)
        return SourceUnavailable;
    m_reader->post([](AudioSource& source) { return source.closeTray(); },
                   [this](bool closed) {
                       if (const QString why = m_source->errorText(); !closed && !why.isEmpty()) {
                           SoundOutput::Lock lock(m_output);
                           failLocked(NoDisc, ReadKind, why);
                       }
                   });
    return NoError;
}

int DigitalDriver::playBurst(int ms)
{
    if (!m_output.valid())
        return ServerUnreachable;
    SoundOutput::Lock lock(m_output);
    const DeviceStatus status = m_board.snapshot();
    if (int problem = discProblem(status))
        return problem;
    if (status.transport == DeviceMode::Playing)
        return NoError; // heard already
    // A paused stream goes too: resuming starts afresh where the device stands.
    dropStreamLocked();
    const std::int64_t from = status.standSample;
    const std::int64_t end =
        std::min(from + msToSample(std::max(ms, 0)), playEndSample(status.toc, from));
    if (end <= from)
        return NoError;
    // A cue never waits for the sound server: while it is not there, this one stays silent.
    if (!m_output.connected()) {
        m_output.startConnecting();
        return NoError;
    }
    m_reader->start(from, end);
    if (!m_output.startStream(from, true)) {
        m_reader->cancel();
        return ServerLost;
    }
    return NoError;
}

// What the source's door and medium are now, as the reader saw them (or open(), before the
// reader starts). Another disc (or none) ends whatever played before.
void DigitalDriver::mediumSeen(bool doorOpen, const DiscToc& toc)
{
    SoundOutput::Lock lock(m_output);
    const bool changed = m_board.update([&](DeviceStatus& s) {
        const bool same = s.doorOpen == doorOpen && s.toc == toc;
        if (!same && !s.doorOpen && !doorOpen && !s.toc.empty() && !toc.empty())
            m_swapUnseen = true;
        s.doorOpen = doorOpen;
        if (same)
            return false;
        s.toc = toc;
        s.transport = DeviceMode::Stopped;
        s.waitingForServer = false;
        s.standSample = firstSample(toc);
        s.recovered();
        return true;
    });
    if (!changed)
        return;
    if (m_output.hasStream())
        dropStreamLocked();
    if (!toc.empty())
        qCInfo(lcDevices) << "A disc of" << toc.trackCount() << "tracks is in" << m_deviceName;
}

QString DigitalDriver::takeFailure()
{
    return m_board.update([](DeviceStatus& s) {
        const QString text = s.untold.join(QLatin1Char('\n'));
        s.untold.clear();
        return text;
    });
}

QStringList DigitalDriver::lastingFailures() const
{
    return m_board.snapshot().lasting;
}

QString DigitalDriver::errorText(int code) const
{
    switch (code) {
    case ServerUnreachable:
        return QStringLiteral("No sound server answers, so the disc cannot be heard.");
    case ServerLost:
        return QStringLiteral("The connection to the sound server was lost.");
    case ServerHung:
        return QStringLiteral("The sound server does not answer.");
    case ReadFailed: {
        const DeviceStatus status = m_board.snapshot();
        return status.lastError == ReadFailed ? status.lastErrorText
                                              : QStringLiteral("The disc could not be read.");
    }
    case NoDisc:
        return QStringLiteral("There is no disc in the drive.");
    case NotAudio:
        return QStringLiteral("The track is not an audio track.");
    case NotPlaying:
        return QStringLiteral("The device is not playing.");
    case NotPaused:
        return QStringLiteral("The device is not paused.");
    case OutOfRange:
        return QStringLiteral("The position is outside the disc.");
    case SourceUnavailable:
        return m_sourceError.isEmpty() ? QStringLiteral("The audio source could not be opened.")
                                       : m_sourceError;
    case DoorRefused:
        return QStringLiteral("The door could not be opened.");
    default:
        return {};
    }
}

int DigitalDriver::close()
{
    return NoError;
}

std::uint8_t DigitalDriver::mode() const
{
    if (m_swapUnseen.exchange(false))
        return std::uint8_t(DeviceMode::NotReady);
    return std::uint8_t(m_board.snapshot().mode());
}

int DigitalDriver::position() const
{
    return sampleToMs(m_board.snapshot().heardNow());
}

DiscToc DigitalDriver::toc() const
{
    const DeviceStatus status = m_board.snapshot();
    return status.hasDisc() ? status.toc : DiscToc{};
}

DiscText DigitalDriver::discText() const
{
    return m_source ? m_source->discText() : DiscText{};
}

double DigitalDriver::volume() const
{
    return m_output.volume();
}

void DigitalDriver::setVolume(double volume)
{
    if (!m_output.valid())
        return;
    SoundOutput::Lock lock(m_output);
    m_output.setVolume(volume);
}

int DigitalDriver::lastError() const
{
    return m_board.snapshot().lastError;
}
