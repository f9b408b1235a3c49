#include "AnalogDriver.h"

#include "CdioToc.h"

#include <QByteArray>
#include <QFileInfo>
#include <QLoggingCategory>

// cdio.h comes first: the other libcdio headers rely on its types.
// clang-format off
#include <cdio/cdio.h>
#include <cdio/audio.h>
#include <cdio/logging.h>
#include <cdio/mmc.h>
// clang-format on

#include <algorithm>
#include <mutex>
#include <utility>

namespace {

Q_LOGGING_CATEGORY(lcCdio, "zeltrix.player.cdio", QtWarningMsg)

// libcdio prints its warnings to stderr; the player sends them to its own log instead.
void logCdioMessage(cdio_log_level_t level, const char message[])
{
    if (level >= CDIO_LOG_ERROR)
        qCWarning(lcCdio) << message;
    else
        qCDebug(lcCdio) << message;
}

void routeCdioLog()
{
    static std::once_flag once;
    std::call_once(once, [] { cdio_log_set_handler(logCdioMessage); });
}

struct CdioDestroyer
{
    void operator()(CdIo_t* cdio) const { cdio_destroy(cdio); }
};
using CdioPtr = std::unique_ptr<CdIo_t, CdioDestroyer>;

msf_t toMsf(int frame)
{
    msf_t msf;
    cdio_lba_to_msf(frame, &msf);
    return msf;
}

} // namespace

struct AnalogDriver::Handle
{
    CdioPtr cdio;
};

struct AnalogDriver::Status
{
    bool ready = false; // the drive answered: it holds a disc
    bool trayOpen = false;
    std::uint8_t audio = CDIO_MMC_READ_SUB_ST_NO_STATUS;
};

AnalogDriver::AnalogDriver(const QString& devicePath) : m_path(devicePath)
{
    routeCdioLog();
}

AnalogDriver::~AnalogDriver()
{
    waitForTray();
}

int AnalogDriver::open()
{
    close();
    if (m_path.isEmpty())
        return NoDrive;
    if (!QFileInfo::exists(m_path))
        return NoSuchDrive;
    if (!reopen())
        return CannotOpen;

    cdio_drive_read_cap_t read = 0;
    cdio_drive_write_cap_t write = 0;
    cdio_drive_misc_cap_t misc = 0;
    cdio_get_drive_cap(m_handle->cdio.get(), &read, &write, &misc);
    const bool known = !(misc & (CDIO_DRIVE_CAP_ERROR | CDIO_DRIVE_CAP_UNKNOWN));
    m_canEject = known && (misc & CDIO_DRIVE_CAP_MISC_EJECT);

    readToc();
    return 0;
}

int AnalogDriver::close()
{
    waitForTray();
    if (!m_handle)
        return NotOpen;
    m_handle.reset();
    forgetDisc();
    return 0;
}

int AnalogDriver::play()
{
    if (!m_handle)
        return NotOpen;
    // A disc that starts with data is no audio disc to the player: it makes no sound.
    if (!readStatus().ready || m_toc.empty() || !m_toc.tracks.front().audio)
        return NoDisc;
    const int start = std::max(currentFrame(), m_toc.tracks.front().startFrame);
    if (start >= m_toc.leadOutFrame)
        return 0; // at the end of the disc nothing is left to play
    msf_t from = toMsf(start);
    msf_t to = toMsf(m_toc.leadOutFrame);
    if (cdio_audio_play_msf(m_handle->cdio.get(), &from, &to) != DRIVER_OP_SUCCESS)
        return DriveRefused;
    m_playing = true;
    return 0;
}

int AnalogDriver::stop()
{
    if (!m_handle)
        return NotOpen;
    m_standFrame = currentFrame();
    m_playing = false;
    return cdio_audio_stop(m_handle->cdio.get()) == DRIVER_OP_SUCCESS ? 0 : DriveRefused;
}

int AnalogDriver::pause()
{
    if (!m_handle)
        return NotOpen;
    if (readStatus().audio != CDIO_MMC_READ_SUB_ST_PLAY)
        return NotPlaying;
    return cdio_audio_pause(m_handle->cdio.get()) == DRIVER_OP_SUCCESS ? 0 : DriveRefused;
}

int AnalogDriver::resume()
{
    if (!m_handle)
        return NotOpen;
    if (readStatus().audio != CDIO_MMC_READ_SUB_ST_PAUSED)
        return NotPaused;
    return cdio_audio_resume(m_handle->cdio.get()) == DRIVER_OP_SUCCESS ? 0 : DriveRefused;
}

int AnalogDriver::seek(int positionMs)
{
    if (!m_handle)
        return NotOpen;
    const Status status = readStatus();
    if (!status.ready || m_toc.empty())
        return NoDisc;
    const int frame = msToFrames(positionMs);
    if (positionMs < 0 || frame > m_toc.leadOutFrame)
        return OutOfRange;
    m_standFrame = frame;
    if (status.audio != CDIO_MMC_READ_SUB_ST_PLAY && status.audio != CDIO_MMC_READ_SUB_ST_PAUSED) {
        m_playing = false; // a finished play must not move the position to the lead-out later
        return 0;          // a stopped drive has no head position to keep; play() starts here
    }
    // A drive in play moves there and holds, paused: stopping it would spin the disc down.
    const int start = std::max(frame, m_toc.tracks.front().startFrame);
    if (start >= m_toc.leadOutFrame) {
        m_playing = false;
        return cdio_audio_stop(m_handle->cdio.get()) == DRIVER_OP_SUCCESS ? 0 : DriveRefused;
    }
    msf_t from = toMsf(start);
    msf_t to = toMsf(m_toc.leadOutFrame);
    CdIo_t* cdio = m_handle->cdio.get();
    if (cdio_audio_play_msf(cdio, &from, &to) != DRIVER_OP_SUCCESS ||
        cdio_audio_pause(cdio) != DRIVER_OP_SUCCESS)
        return DriveRefused;
    return 0;
}

int AnalogDriver::openDoor()
{
    if (!m_handle)
        return NotOpen;
    if (!m_canEject)
        return CannotEject;
    waitForTray();
    // libcdio frees the handle when the tray opens; the device stays open on a fresh one.
    CdIo_t* cdio = m_handle->cdio.release();
    const driver_return_code_t result = cdio_eject_media(&cdio);
    if (cdio)
        m_handle->cdio.reset(cdio);
    forgetDisc();
    if (result != DRIVER_OP_SUCCESS)
        return DriveRefused;
    reopen();
    return 0;
}

int AnalogDriver::closeDoor()
{
    if (!m_handle)
        return NotOpen;
    if (m_closingTray.valid() &&
        m_closingTray.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return 0;
    // The tray takes seconds to close; the command returns at once and the poll sees the disc.
    m_closingTray = std::async(std::launch::async, [path = m_path.toLocal8Bit()] {
        driver_id_t driver = DRIVER_DEVICE;
        cdio_close_tray(path.constData(), &driver);
    });
    return 0;
}

std::uint8_t AnalogDriver::mode() const
{
    const Status status = readStatus();
    if (!status.ready)
        return std::uint8_t(status.trayOpen ? DeviceMode::Open : DeviceMode::NotReady);
    if (m_toc.empty())
        return std::uint8_t(DeviceMode::NotReady);
    switch (status.audio) {
    case CDIO_MMC_READ_SUB_ST_PLAY:
        return std::uint8_t(DeviceMode::Playing);
    case CDIO_MMC_READ_SUB_ST_PAUSED:
        return std::uint8_t(DeviceMode::Paused);
    default:
        return std::uint8_t(DeviceMode::Stopped);
    }
}

int AnalogDriver::position() const
{
    return framesToMs(currentFrame());
}

QString AnalogDriver::errorText(int code) const
{
    switch (code) {
    case NoDrive:
        return QStringLiteral("No CD drive found");
    case NoSuchDrive:
        return QStringLiteral("The CD drive \"%1\" does not exist").arg(m_path);
    case CannotOpen:
        return QStringLiteral("The CD drive \"%1\" cannot be opened").arg(m_path);
    case NotOpen:
        return QStringLiteral("The CD drive is not open");
    case NoDisc:
        return QStringLiteral("There is no audio disc in the drive");
    case NotPlaying:
        return QStringLiteral("The CD drive is not playing");
    case NotPaused:
        return QStringLiteral("The CD drive is not paused");
    case OutOfRange:
        return QStringLiteral("The position is outside the disc");
    case DriveRefused:
        return QStringLiteral("The CD drive refused the command");
    case CannotEject:
        return QStringLiteral("The CD drive cannot eject the disc");
    default:
        return {};
    }
}

// One subchannel read, which also notices a disc that came or went and keeps m_standFrame at
// the position a playing drive has reached.
AnalogDriver::Status AnalogDriver::readStatus() const
{
    Status status;
    if (!m_handle)
        return status;
    cdio_subchannel_t sub{};
    if (cdio_audio_read_subchannel(m_handle->cdio.get(), &sub) != DRIVER_OP_SUCCESS) {
        forgetDisc();
        status.trayOpen = mmc_get_tray_status(m_handle->cdio.get()) == 1;
        return status;
    }
    if (m_toc.empty()) {
        takeLoadedToc();
        if (m_toc.empty())
            return status;
    }
    status.ready = true;
    status.audio = sub.audio_status;
    if (status.audio == CDIO_MMC_READ_SUB_ST_PLAY || status.audio == CDIO_MMC_READ_SUB_ST_PAUSED) {
        m_standFrame = cdio_msf_to_lba(&sub.abs_addr);
    } else if (m_playing && status.audio == CDIO_MMC_READ_SUB_ST_COMPLETED) {
        m_standFrame = m_toc.leadOutFrame; // played to the end of the disc
        m_playing = false;
    }
    return status;
}

bool AnalogDriver::reopen() const
{
    if (!m_handle)
        m_handle = std::make_unique<Handle>();
    m_handle->cdio.reset();
    m_handle->cdio.reset(cdio_open(m_path.toLocal8Bit().constData(), DRIVER_DEVICE));
    if (!m_handle->cdio) {
        m_handle.reset();
        return false;
    }
    return true;
}

void AnalogDriver::readToc() const
{
    m_toc = readCdioToc(m_handle->cdio.get());
    m_standFrame = m_toc.empty() ? 0 : m_toc.tracks.front().startFrame;
    m_playing = false;
}

// A disc came in: its table is read on a handle of its own in the background (libcdio keeps the
// old disc's table with the handle that saw it), and taken here once it is there.
void AnalogDriver::takeLoadedToc() const
{
    using namespace std::chrono_literals;
    if (m_loadingToc.valid() && m_loadingToc.wait_for(0s) == std::future_status::ready) {
        DiscToc toc = m_loadingToc.get();
        if (std::exchange(m_loadIsStale, false))
            return; // the next status read starts a fresh one
        m_toc = std::move(toc);
        m_standFrame = m_toc.empty() ? 0 : m_toc.tracks.front().startFrame;
        m_playing = false;
        return;
    }
    if (m_loadingToc.valid())
        return;
    m_loadingToc = std::async(std::launch::async, [path = m_path.toLocal8Bit()] {
        CdioPtr cdio(cdio_open(path.constData(), DRIVER_DEVICE));
        return readCdioToc(cdio.get());
    });
}

void AnalogDriver::forgetDisc() const
{
    m_loadIsStale = m_loadingToc.valid();
    m_toc = DiscToc();
    m_standFrame = 0;
    m_playing = false;
}

int AnalogDriver::currentFrame() const
{
    readStatus(); // brings m_standFrame up to a playing drive's position
    return m_standFrame;
}

void AnalogDriver::waitForTray()
{
    if (m_closingTray.valid())
        m_closingTray.wait();
    if (m_loadingToc.valid())
        m_loadingToc.wait();
}
