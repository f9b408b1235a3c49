// SPDX-License-Identifier: GPL-3.0-or-later
// A simulated CD-ROM drive for tests: the knobs of libzeltrix_fakedrive.so from a QtTest.
//
// The test process runs with the library preloaded (zeltrix_fakedrive_test() in CMake); the
// constructor makes the drive and points $ZELTRIX_FAKEDRIVE_DIR at it, so libcdio in this
// process and in children started with environment() find it at /dev/sr0.
//
//     FakeDrive drive;
//     drive.insertDisc(fixture.cuePath());
//     ... cdio_open("/dev/sr0", DRIVER_DEVICE) ...
//     QCOMPARE(drive.count("READ_CD"), 3);
//
// Link zeltrix_fakedrive_control to get this header and the library's path.
#pragma once

#include "fakedrive_control.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#ifndef ZELTRIX_FAKEDRIVE_LIBRARY
#error "link zeltrix_fakedrive_control, which says where libzeltrix_fakedrive.so is"
#endif

class FakeDrive
{
public:
    // One line of the drive's log: a command it answered.
    struct LogEntry
    {
        double start = 0;      // CLOCK_MONOTONIC seconds (see now())
        double durationMs = 0; // including any wait for spin-up or for the drive's speed
        qint64 pid = 0;
        QString command; // OPEN, CLOSE, an ioctl's name or an MMC command's (READ_CD ...)
        QString args;    // such as "lsn=1000 n=27"; empty when there are none
        QString result;  // ok, sense=K/AA/QQ, errno=NAME or errno=NAME,sense=K/AA/QQ
        bool ok() const { return result == QLatin1String("ok"); }
    };

    struct TocTrack
    {
        qint32 start = 0; // LSN
        bool data = false;
    };

    enum class PlayState
    {
        Stopped,
        Playing,
        Paused,
        Completed
    };

    explicit FakeDrive(const QString& device = QStringLiteral("/dev/sr0"))
        : m_hadDir(qEnvironmentVariableIsSet("ZELTRIX_FAKEDRIVE_DIR")),
          m_previousDir(qgetenv("ZELTRIX_FAKEDRIVE_DIR"))
    {
        const QByteArray dir = QFile::encodeName(m_dir.path());
        if (!m_dir.isValid() ||
            fakedrive_state_create(dir.constData(), QFile::encodeName(device).constData()) != 0)
            return;
        m_state = fakedrive_state_map(dir.constData());
        QFile(logPath()).open(QIODevice::WriteOnly);
        qputenv("ZELTRIX_FAKEDRIVE_DIR", dir);
    }

    ~FakeDrive()
    {
        if (m_hadDir)
            qputenv("ZELTRIX_FAKEDRIVE_DIR", m_previousDir);
        else
            qunsetenv("ZELTRIX_FAKEDRIVE_DIR");
        if (m_state)
            munmap(m_state, sizeof *m_state);
    }

    FakeDrive(const FakeDrive&) = delete;
    FakeDrive& operator=(const FakeDrive&) = delete;

    bool isValid() const { return m_state != nullptr; }
    QString dir() const { return m_dir.path(); }
    QString logPath() const { return m_dir.filePath(QStringLiteral("log")); }
    QString devicePath() const { return m_state ? QFile::decodeName(m_state->device) : QString(); }
    static QString libraryPath() { return QStringLiteral(ZELTRIX_FAKEDRIVE_LIBRARY); }

    // For a child process: this environment with the library preloaded and pointed at the drive.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        QStringList preload =
            env.value(QStringLiteral("LD_PRELOAD")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
        if (!preload.contains(libraryPath()))
            preload.prepend(libraryPath());
        env.insert(QStringLiteral("LD_PRELOAD"), preload.join(QLatin1Char(':')));
        env.insert(QStringLiteral("ZELTRIX_FAKEDRIVE_DIR"), dir());
        // A child built with AddressSanitizer would otherwise refuse to run after the library.
        QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        if (!asan.contains(QLatin1String("verify_asan_link_order")))
            asan += QLatin1String(asan.isEmpty() ? "" : ":") +
                    QLatin1String("verify_asan_link_order=0");
        env.insert(QStringLiteral("ASAN_OPTIONS"), asan);
        return env;
    }

    // The log's clock, to give count() a starting point.
    static double now() { return double(fakedrive_now_ns()) / 1e9; }

    // --- What a person does to the drive. ---

    // A disc put in and the tray closed (a disc already in is taken out first).
    void insertDisc(const QString& cuePath)
    {
        const QByteArray cue = QFile::encodeName(QFileInfo(cuePath).absoluteFilePath());
        locked([&](fakedrive_state* st) { fakedrive_insert_locked(st, cue.constData()); });
    }
    // The disc taken out; the tray ends closed and empty.
    void removeDisc()
    {
        locked([](fakedrive_state* st) { fakedrive_remove_locked(st); });
    }
    // The tray pulled open or pushed shut, whatever the door lock says.
    void openTrayByHand()
    {
        locked([](fakedrive_state* st) { fakedrive_open_tray_locked(st); });
    }
    void closeTrayByHand()
    {
        locked([](fakedrive_state* st) { fakedrive_close_tray_locked(st); });
    }
    // The drive's button: moves the tray unless the door is locked, when the drive only reports
    // an eject request (GET EVENT STATUS NOTIFICATION).
    void pressButton()
    {
        locked([](fakedrive_state* st) { fakedrive_press_button_locked(st); });
    }
    // Tray opened, disc changed, tray closed.
    void swapDisc(const QString& cuePath)
    {
        const QByteArray cue = QFile::encodeName(QFileInfo(cuePath).absoluteFilePath());
        locked([&](fakedrive_state* st) { fakedrive_swap_locked(st, cue.constData()); });
    }
    // The cable pulled: the node disappears, open descriptors fail with ENODEV for good.
    void unplug()
    {
        locked([](fakedrive_state* st) { fakedrive_unplug_locked(st); });
    }
    void plugIn()
    {
        locked([](fakedrive_state* st) { fakedrive_plug_locked(st); });
    }
    // A second name of the node, as udev's /dev/cdrom link (stat follows it, lstat and readlink
    // see the link, realpath resolves it). Set it before the drive is used.
    void setAlias(const QString& path)
    {
        const QByteArray alias = QFile::encodeName(path);
        locked([&](fakedrive_state* st) {
            snprintf(st->alias, sizeof st->alias, "%s", alias.constData());
        });
    }

    // --- Faults and timing. ---

    // Whether the drive offers C2 error pointers; a READ CD asking for them fails 5/24/00 when
    // it does not.
    void setC2Pointers(bool on)
    {
        locked([&](fakedrive_state* st) { st->c2_pointers = on; });
    }
    struct WrongBytes
    {
        qint32 from = 0; // LSNs, both included
        qint32 to = 0;
        int offset = 0; // bytes [offset, offset + length) of each such sector come back wrong
        int length = 0;
        bool flagged = false; // and are marked in the C2 error pointers
    };
    void setWrongBytes(const QList<WrongBytes>& ranges)
    {
        locked([&](fakedrive_state* st) {
            st->wrong_count = 0;
            for (const WrongBytes& w : ranges) {
                if (st->wrong_count == FAKEDRIVE_MAX_WRONG_RANGES)
                    break;
                st->wrong[st->wrong_count++] = {
                    w.from, w.to, uint16_t(w.offset), uint16_t(w.length), uint8_t(w.flagged), {}};
            }
        });
    }

    // LSN ranges, both ends included, whose reads fail with MEDIUM ERROR 3/11/05 (at most 16).
    void setBadSectors(const QList<QPair<qint32, qint32>>& ranges)
    {
        locked([&](fakedrive_state* st) {
            st->bad_count = 0;
            for (const auto& r : ranges) {
                if (st->bad_count == FAKEDRIVE_MAX_BAD_RANGES)
                    break;
                st->bad[st->bad_count++] = {r.first, r.second};
            }
        });
    }
    // How long a read that meets a bad sector takes before it fails (a drive's own retries);
    // 0: as long as a good read. A host limit shorter than this aborts the command and resets
    // the drive (UNIT ATTENTION 6/29/00 once).
    void setFailMs(int ms)
    {
        locked([&](fakedrive_state* st) { st->fail_ms = uint32_t(qMax(0, ms)); });
    }
    void setReadDelayMs(int ms)
    {
        locked([&](fakedrive_state* st) { st->read_delay_ms = uint32_t(qMax(0, ms)); });
    }
    // The drive's top speed in x (75 sectors/s); 0 makes reads take no time but the delay.
    void setMaxSpeed(int x)
    {
        locked([&](fakedrive_state* st) { st->max_speed = uint32_t(qMax(0, x)); });
    }
    // The speed the host last asked for, in x; 0 for "as fast as the drive goes".
    int selectedSpeed() const
    {
        int x = 0;
        locked([&](fakedrive_state* st) { x = int(st->selected_speed); });
        return x;
    }
    // SET CD SPEED refused with ILLEGAL REQUEST 5/asc/00 (0x20 or 0x24), as by many newer
    // drives, which take SET STREAMING instead; 0 takes it again.
    void refuseSetCdSpeed(int asc = 0x24)
    {
        locked([&](fakedrive_state* st) { st->refuse_cd_speed_asc = uint8_t(asc); });
    }
    // The tray cannot be closed by a command (a laptop drive's): LOAD is refused; by hand it
    // still closes.
    void setCannotLoad(bool cannot)
    {
        locked([&](fakedrive_state* st) { st->cannot_load = cannot ? 1 : 0; });
    }
    // NOT READY (2/04/01) this long after each load of a disc and each plug-in.
    void setSpinUpMs(int ms)
    {
        locked([&](fakedrive_state* st) { st->spinup_ms = uint32_t(qMax(0, ms)); });
    }
    // 0: free; 1: another program holds it (O_EXCL opens fail); 2: every open fails (EBUSY).
    void setBusy(int level)
    {
        locked([&](fakedrive_state* st) { st->busy = uint8_t(qBound(0, level, 2)); });
    }
    // UNIT ATTENTION 6/28/00 once after each medium change (6/29/00 after a plug-in).
    void setUnitAttentionAfterChange(bool on)
    {
        locked([&](fakedrive_state* st) { st->unit_attention_knob = on ? 1 : 0; });
    }
    // A table of contents in place of the image's; track numbers count up from firstTrack.
    void setTocOverride(int firstTrack, const QList<TocTrack>& tracks, qint32 leadOut)
    {
        locked([&](fakedrive_state* st) {
            st->toc.first_track = uint8_t(firstTrack);
            st->toc.track_count = uint8_t(qMin(int(tracks.size()), FAKEDRIVE_MAX_TRACKS));
            for (int i = 0; i < st->toc.track_count; ++i) {
                st->toc.start[i] = tracks[i].start;
                st->toc.data[i] = tracks[i].data ? 1 : 0;
            }
            st->toc.leadout = leadOut;
            st->toc.active = 1;
        });
    }
    void clearTocOverride()
    {
        locked([](fakedrive_state* st) { st->toc.active = 0; });
    }

    // --- What the drive is doing. ---

    bool hasDisc() const
    {
        return read([](fakedrive_state* st) { return st->cue[0] != 0; });
    }
    bool trayOpen() const
    {
        return read([](fakedrive_state* st) { return st->tray_open != 0; });
    }
    bool doorLocked() const
    {
        return read([](fakedrive_state* st) { return st->door_locked != 0; });
    }
    bool isPlugged() const
    {
        return read([](fakedrive_state* st) { return st->plugged != 0; });
    }
    // How long the read under way (a failing one included) goes on; 0 when none is.
    double readGoesOnMs() const
    {
        return read([](fakedrive_state* st) {
            return qMax(0.0, double(st->busy_until_ns - fakedrive_now_ns()) / 1e6);
        });
    }
    // Opens of the node held now, across processes (the kernel's count for the EBUSY rule).
    int openDescriptors() const
    {
        return read([](fakedrive_state* st) { return fakedrive_live_openers_locked(st); });
    }
    PlayState playState() const
    {
        return read([](fakedrive_state* st) {
            fakedrive_play_position_locked(st);
            return PlayState(st->play_state);
        });
    }
    // The LSN analog playback is at.
    int playPosition() const
    {
        return read([](fakedrive_state* st) { return int(fakedrive_play_position_locked(st)); });
    }

    // --- The log. ---

    QList<LogEntry> log() const
    {
        QList<LogEntry> entries;
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return entries;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (const QByteArray& line : lines) {
            const QList<QByteArray> f = line.split(' ');
            if (f.size() < 6)
                continue;
            LogEntry e;
            e.start = f[0].toDouble();
            e.durationMs = f[1].toDouble();
            e.pid = f[2].toLongLong();
            e.command = QString::fromLatin1(f[3]);
            e.result = QString::fromLatin1(f.last());
            QStringList args;
            for (int i = 4; i < f.size() - 1; ++i)
                args << QString::fromUtf8(f[i]);
            e.args = args.join(QLatin1Char(' '));
            if (e.args == QLatin1String("-"))
                e.args.clear();
            entries << e;
        }
        return entries;
    }

    // How many times the drive answered `command` since `since` (a now() value).
    int count(const QString& command, double since = 0) const
    {
        int n = 0;
        for (const LogEntry& e : log())
            n += e.command == command && e.start >= since;
        return n;
    }

    // Empties the log in place (the library keeps appending to the same file).
    void clearLog() { QFile(logPath()).resize(0); }

private:
    template <typename F> void locked(F&& f) const
    {
        if (m_state && fakedrive_lock(m_state) == 0) {
            f(m_state);
            fakedrive_unlock(m_state);
        }
    }
    template <typename F>
    auto read(F&& f) const -> decltype(f(static_cast<fakedrive_state*>(nullptr)))
    {
        decltype(f(static_cast<fakedrive_state*>(nullptr))) value{};
        locked([&](fakedrive_state* st) { value = f(st); });
        return value;
    }

    QTemporaryDir m_dir;
    fakedrive_state* m_state = nullptr;
    bool m_hadDir;
    QByteArray m_previousDir;
};
