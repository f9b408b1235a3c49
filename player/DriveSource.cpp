#include "DriveSource.h"

#include "CdioToc.h"
#include "DriveDiscText.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <cdio/cdio.h>
#include <cdio/mmc.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>
#include <cstring>
#include <utility>

namespace {

// A scratched sector is retried this often before its best reading is played.
constexpr int kReadRetries = 3;

struct CdioDeleter
{
    void operator()(CdIo_t* cdio) const { cdio_destroy(cdio); }
};
struct DriveDeleter
{
    // The CdIo_t belongs to CdioHandle, so only the drive's own storage is released here.
    void operator()(cdrom_drive_t* drive) const { cdio_cddap_close_no_free_cdio(drive); }
};
struct ParanoiaDeleter
{
    void operator()(cdrom_paranoia_t* paranoia) const { cdio_paranoia_free(paranoia); }
};

// Paranoia reports through a plain callback; a sector it gave up on is marked here, per reading
// thread. After a read error the buffer it returns may already be freed, so such a sector is
// given up on too.
thread_local bool t_sectorSkipped = false;

void noteProgress(long, paranoia_cb_mode_t mode)
{
    if (mode == PARANOIA_CB_SKIP || mode == PARANOIA_CB_READERR)
        t_sectorSkipped = true;
}

driver_id_t driverFor(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"cue")
        return DRIVER_BINCUE;
    if (suffix == u"toc")
        return DRIVER_CDRDAO;
    return DRIVER_DEVICE;
}

} // namespace

// Declared in destruction order reversed: paranoia goes first, the device last.
struct DriveSource::Handles
{
    std::unique_ptr<CdIo_t, CdioDeleter> cdio;
    std::unique_ptr<cdrom_drive_t, DriveDeleter> drive;
    std::unique_ptr<cdrom_paranoia_t, ParanoiaDeleter> paranoia;
    lsn_t nextSector = CDIO_INVALID_LSN;
    bool tocKnown = false;

    void closeReader()
    {
        paranoia.reset();
        drive.reset();
        nextSector = CDIO_INVALID_LSN;
    }
};

DriveSource::DriveSource(QString devicePath, int driver)
    : m_devicePath(std::move(devicePath)), m_driver(driver), m_handles(std::make_unique<Handles>())
{}

DriveSource::~DriveSource() = default;

std::unique_ptr<DriveSource> DriveSource::open(const QString& devicePath, QString* error)
{
    QString path = devicePath;
    if (path.isEmpty()) {
        char* defaultDevice = cdio_get_default_device(nullptr);
        path = defaultDevice ? QFile::decodeName(defaultDevice) : QString();
        cdio_free(defaultDevice);
        if (path.isEmpty()) {
            if (error)
                *error = QStringLiteral("No CD drive was found");
            return nullptr;
        }
    }
    if (!QFileInfo::exists(path)) {
        if (error)
            *error = QStringLiteral("The drive %1 does not exist").arg(path);
        return nullptr;
    }
    std::unique_ptr<DriveSource> source(new DriveSource(path, driverFor(path)));
    std::lock_guard lock(source->m_device);
    if (!source->reopen()) {
        if (error)
            *error = QStringLiteral("Cannot open the drive %1").arg(path);
        return nullptr;
    }
    return source;
}

bool DriveSource::reopen() const
{
    m_handles->closeReader();
    m_handles->cdio.reset();
    m_handles->cdio.reset(
        cdio_open(QFile::encodeName(m_devicePath).constData(), driver_id_t(m_driver)));
    m_handles->tocKnown = false;
    return bool(m_handles->cdio);
}

void DriveSource::refreshTocLocked() const
{
    const DiscToc toc = readCdioToc(m_handles->cdio.get());
    m_handles->tocKnown = true;
    DiscText text = readDriveDiscText(m_handles->cdio.get(), toc.firstTrack, toc.trackCount());
    std::lock_guard lock(m_state);
    m_toc = toc;
    m_discText = std::move(text);
    if (!toc.empty())
        m_trayOpen = false;
}

// Without a disc, look again every time, on a fresh handle: not every drive reports a media
// change, libcdio keeps a disc's table with its handle, and after our eject the user may push
// the tray in by hand.
void DriveSource::lookAtDriveLocked() const
{
    const bool noDisc = [this] {
        std::lock_guard lock(m_state);
        return m_toc.empty();
    }();
    if (noDisc || !m_handles->cdio) {
        reopen();
    } else if (m_handles->tocKnown && cdio_get_media_changed(m_handles->cdio.get()) != 1) {
        return;
    }
    m_handles->closeReader();
    refreshTocLocked();
    if (m_handles->cdio && m_driver == DRIVER_DEVICE) {
        const int tray = mmc_get_tray_status(m_handles->cdio.get());
        std::lock_guard lock(m_state);
        if (tray == 0)
            m_trayOpen = false;
        else if (tray == 1)
            m_trayOpen = true;
    }
}

bool DriveSource::doorOpen() const
{
    std::unique_lock device(m_device, std::try_to_lock);
    if (device.owns_lock())
        lookAtDriveLocked();
    std::lock_guard lock(m_state);
    return m_trayOpen;
}

DiscToc DriveSource::toc() const
{
    // One thread at a time calls in, so the drive is free; were a read under way elsewhere,
    // the disc could not have changed meanwhile and the cache would answer.
    std::unique_lock device(m_device, std::try_to_lock);
    if (device.owns_lock() && (!m_handles->tocKnown || !m_handles->cdio))
        lookAtDriveLocked();
    std::lock_guard lock(m_state);
    return m_trayOpen ? DiscToc{} : m_toc;
}

DiscText DriveSource::discText() const
{
    std::lock_guard lock(m_state);
    return m_discText;
}

QString DriveSource::errorText() const
{
    std::lock_guard lock(m_state);
    return m_error;
}

QString DriveSource::takeWarning()
{
    std::lock_guard lock(m_state);
    return std::exchange(m_warning, QString());
}

void DriveSource::noteUnreadable(const DiscToc& disc, int track)
{
    const int number = disc.firstTrack + track;
    std::lock_guard lock(m_state);
    if (number == m_warnedTrack)
        return;
    m_warnedTrack = number;
    m_warning = QStringLiteral("Track %1 could not be read everywhere: the unreadable parts "
                               "play as silence")
                    .arg(number);
}

bool DriveSource::openReaderLocked()
{
    m_handles->drive.reset(
        cdio_cddap_identify_cdio(m_handles->cdio.get(), CDDA_MESSAGE_FORGETIT, nullptr));
    if (!m_handles->drive || cdio_cddap_open(m_handles->drive.get()) != 0) {
        m_handles->drive.reset();
        return false;
    }
    m_handles->paranoia.reset(cdio_paranoia_init(m_handles->drive.get()));
    if (!m_handles->paranoia) {
        m_handles->drive.reset();
        return false;
    }
    cdio_paranoia_modeset(m_handles->paranoia.get(), PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP);
    m_handles->nextSector = CDIO_INVALID_LSN;
    return true;
}

int DriveSource::read(int frame, int count, std::uint8_t* out)
{
    std::lock_guard device(m_device);
    auto fail = [this](const QString& message) {
        std::lock_guard lock(m_state);
        m_error = message;
        return -1;
    };
    if (!m_handles->cdio)
        return fail(QStringLiteral("There is no disc in the drive %1").arg(m_devicePath));
    if (!m_handles->tocKnown)
        refreshTocLocked();
    const DiscToc disc = [this] {
        std::lock_guard lock(m_state);
        return m_toc;
    }();
    if (disc.empty())
        return fail(QStringLiteral("There is no audio disc in the drive %1").arg(m_devicePath));

    for (int i = 0; i < count; ++i) {
        std::uint8_t* target = out + std::ptrdiff_t(i) * BytesPerFrame;
        const int absolute = frame + i;
        int track = -1;
        for (int t = 0; t < disc.trackCount() && disc.tracks[size_t(t)].startFrame <= absolute; ++t)
            track = t;
        // Lead-in, lead-out and data sectors have no audio to give.
        if (track < 0 || absolute >= disc.leadOutFrame || !disc.tracks[size_t(track)].audio) {
            std::memset(target, 0, BytesPerFrame);
            continue;
        }
        if (!m_handles->paranoia && !openReaderLocked())
            return fail(QStringLiteral("Cannot read audio from the drive %1").arg(m_devicePath));
        const lsn_t sector = absolute - kLeadInFrames;
        if (sector != m_handles->nextSector)
            cdio_paranoia_seek(m_handles->paranoia.get(), sector, SEEK_SET);
        t_sectorSkipped = false;
        const std::int16_t* samples =
            cdio_paranoia_read_limited(m_handles->paranoia.get(), noteProgress, kReadRetries);
        if (!samples || t_sectorSkipped) {
            // Given up on after its retries: silence, and the position moves on. Paranoia's
            // buffers are not to be trusted after a failure: the next sector is sought afresh.
            std::memset(target, 0, BytesPerFrame);
            noteUnreadable(disc, track);
            m_handles->nextSector = CDIO_INVALID_LSN;
            continue;
        }
        for (int s = 0; s < BytesPerFrame / 2; ++s)
            qToLittleEndian<std::int16_t>(samples[s], target + 2 * s);
        m_handles->nextSector = sector + 1;
    }
    return count;
}

bool DriveSource::eject()
{
    std::lock_guard device(m_device);
    m_handles->closeReader();
    m_handles->cdio.reset();
    m_handles->tocKnown = false;
    const bool ejected =
        cdio_eject_media_drive(QFile::encodeName(m_devicePath).constData()) == DRIVER_OP_SUCCESS;
    std::lock_guard lock(m_state);
    if (ejected) {
        m_toc = {};
        m_discText = {};
        m_trayOpen = true;
    }
    return ejected;
}

bool DriveSource::closeTray()
{
    std::lock_guard device(m_device);
    const bool closed =
        cdio_close_tray(QFile::encodeName(m_devicePath).constData(), nullptr) == DRIVER_OP_SUCCESS;
    if (closed) {
        std::lock_guard lock(m_state);
        m_trayOpen = false;
    }
    reopen();
    return closed;
}
