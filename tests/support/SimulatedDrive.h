// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "player/CdAudioDriver.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

// A CD drive in memory for tests: deterministic, with a clock the test moves.
//
// Usage:
//     auto owned = std::make_unique<SimulatedDrive>();
//     SimulatedDrive& drive = *owned;
//     drive.insertDisc(SimulatedDrive::audioDisc({180, 240, 200})); // three tracks, in seconds
//     TMediaPlayer player(std::move(owned));
//     player.Open();
//     player.Play();
//     drive.advance(5000);                        // five seconds of music pass
//     QCOMPARE(drive.log(), QStringList({"open", "play"}));
//
// The drive has three parts a test sets up, none of which it logs:
// - the disc: a table of contents (insertDisc(), removeDisc()); audioDisc() builds one whose
//   tracks follow each other from MSF 00:02:00, so track 1 starts at 2000 ms;
// - the door: open or closed (setDoorOpen() is the user's hand on the tray);
// - the play state: Stopped, Playing or Paused, at a position in absolute ms.
//
// mode() reports, in this order: a forced raw byte (forceMode()), Open while the door is open,
// NotReady without a disc, else the play state. Recording, Seeking and bytes above Open come
// only from forceMode(); the drive itself goes on underneath a forced mode.
//
// toc() is empty while there is no disc or the door is open.
//
// Every command the driver receives is logged, refused or not: "open", "close", "play",
// "stop", "pause", "resume", "seek <ms>", "openDoor", "closeDoor". Status reads (mode,
// position, toc, canEject, errorText, deviceName) are not logged.
//
// How commands behave (code 0 unless said):
// - a command refused with refuse() returns its code and changes nothing;
// - every command but open() returns NotOpen while the driver is not open, and every command
//   that needs a disc returns DoorOpen or NoDisc without one (play, stop, pause, resume, seek);
// - open() may be sent again while open; close() sends no stop: a playing disc plays on;
// - play() plays from the current position to the lead-out, or to the start of a data track
//   (from the lead-out it does not start); a disc stands at its first audio track; pause() pauses a
//   playing drive (NotPlaying when stopped); resume() plays on a paused drive (NotPaused
//   otherwise);
// - seek() moves to the position and leaves the drive stopped there, even a playing or paused
//   one; positions outside 0..lead-out give OutOfRange;
// - openDoor() opens the door (CannotEject when setCanEject(false)) and stops the drive;
//   closeDoor() closes it and, with a disc inside, stands at the start of the first track.
//
// playBurst() is no command of the device and is not logged: each one a stopped or paused
// drive with a disc is asked for adds the position it stands at to bursts(); the drive stays
// as it is.
class SimulatedDrive : public CdAudioDriver
{
public:
    // The drive's own error codes; refuse() may use any other code.
    enum Error : int
    {
        NotOpen = 1,
        NoDisc,
        DoorOpen,
        NotPlaying,
        NotPaused,
        OutOfRange,
        CannotEject,
    };

    SimulatedDrive();

    // A disc of audio tracks of the given lengths in whole seconds, one after the other from
    // frame 150 (MSF 00:02:00). Mark data tracks afterwards: toc.tracks[i].audio = false.
    static DiscToc audioDisc(const QList<int>& trackSeconds);

    // --- The test's hand: nothing here is logged.

    // Puts a disc in and closes the door; the drive stands stopped at the first track's start.
    void insertDisc(const DiscToc& toc);
    // Takes the disc out (the door stays as it is) and stops the drive.
    void removeDisc();
    // Opens or closes the door by hand. Opening stops the drive; closing on a disc stands it at
    // the first track's start.
    void setDoorOpen(bool open);
    void setCanEject(bool canEject);
    void setDeviceName(const QString& name);
    // Whether a disc left playing plays on after the program ends (a drive's own audio output,
    // the default) or ends with it (sound made by the program itself).
    void setPlaysWithoutProgram(bool plays) { m_playsWithoutProgram = plays; }

    // Sets the play state directly (Stopped, Playing or Paused), as if the drive had been
    // started by something else; other modes are ignored (use forceMode()).
    void setState(DeviceMode state);
    // Moves the position without a command (clamped to 0..lead-out).
    void standAt(int positionMs);

    // mode() returns this raw byte until releaseMode(), whatever the drive does.
    void forceMode(std::uint8_t rawMode);
    void releaseMode();

    // Lets `ms` milliseconds pass: a playing drive moves on and stops at the lead-out.
    void advance(int ms);

    // Something goes wrong by itself (a read error, a lost sound server): a playing or paused
    // drive stops where it is, and takeFailure() gives `text` once.
    void failByItself(const QString& text);
    // The same for a failure that lasts (the sound server gone): lastingFailures() lists `text`
    // until recover().
    void failUntilRecovered(const QString& text);
    void recover() { m_lasting.clear(); }

    // From now on `command` (the first word of its log entry: "play", "seek", ...) returns
    // `code`; errorText(code) gives `text` (an empty text: the driver has none for it).
    void refuse(const QString& command, int code, const QString& text = QString());
    void accept(const QString& command); // undoes refuse() for one command
    void acceptAll();

    // --- What the test reads back.

    const QStringList& log() const { return m_log; }
    void clearLog() // and the bursts
    {
        m_log.clear();
        m_bursts.clear();
    }
    bool isOpen() const { return m_open; }
    bool doorOpen() const { return m_doorOpen; }
    bool hasDisc() const { return m_disc.has_value(); }
    DeviceMode state() const { return m_state; } // the play state, beneath door, disc and force
    const QList<int>& bursts() const { return m_bursts; }

    // --- CdAudioDriver

    int open() override;
    int close() override;
    bool canEject() const override { return m_canEject; }

    int play() override;
    int stop() override;
    int pause() override;
    int resume() override;
    int seek(int positionMs) override;
    int openDoor() override;
    int closeDoor() override;
    int playBurst(int ms) override;

    std::uint8_t mode() const override;
    int position() const override { return m_position; }
    DiscToc toc() const override;

    QString errorText(int code) const override;
    QString takeFailure() override { return std::exchange(m_failure, QString()); }
    QStringList lastingFailures() const override { return m_lasting; }
    QString deviceName() const override { return m_deviceName; }
    bool playsWithoutProgram() const override { return m_playsWithoutProgram; }
    double volume() const override { return m_volume; }
    void setVolume(double volume) override { m_volume = volume; }

private:
    int receive(const QString& entry);
    int refusalForDiscCommand() const;
    int leadOutMs() const;
    void standAtStart();

    std::optional<DiscToc> m_disc;
    bool m_open = false;
    bool m_doorOpen = false;
    bool m_canEject = true;
    bool m_playsWithoutProgram = true;
    double m_volume = 1.0;
    DeviceMode m_state = DeviceMode::Stopped;
    int m_position = 0;
    std::optional<std::uint8_t> m_forcedMode;
    QString m_deviceName = QStringLiteral("/dev/simulated-cd");
    QHash<QString, int> m_refusals;
    QHash<int, QString> m_refusalTexts;
    QStringList m_log;
    QList<int> m_bursts;
    QString m_failure;
    QStringList m_lasting;
};
