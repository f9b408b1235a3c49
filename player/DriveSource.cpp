#include "DriveSource.h"

#include "DriveDiscText.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <cdio/cdio.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>
#include <cstring>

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

void ignoreProgress(long, paranoia_cb_mode_t) {}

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

DriveSource::DriveSource(QString devicePath)
    : m_devicePath(std::move(devicePath)), m_handles(std::make_unique<Handles>())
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
    std::unique_ptr<DriveSource> source(new DriveSource(path));
    std::lock_guard lock(source->m_device);
    if (!source->reopen()) {
        if (error)
            *error = QStringLiteral("Cannot open the drive %1").arg(path);
        return nullptr;
    }
    return source;
}

bool DriveSource::reopen()
{
    m_handles->closeReader();
    m_handles->cdio.reset(cdio_open(QFile::encodeName(m_devicePath).constData(), DRIVER_DEVICE));
    m_handles->tocKnown = false;
    return bool(m_handles->cdio);
}

void DriveSource::refreshTocLocked() const
{
    DiscToc toc;
    CdIo_t* cdio = m_handles->cdio.get();
    const track_t first = cdio ? cdio_get_first_track_num(cdio) : track_t(CDIO_INVALID_TRACK);
    const track_t count = cdio ? cdio_get_num_tracks(cdio) : track_t(CDIO_INVALID_TRACK);
    const lsn_t leadOut =
        cdio ? cdio_get_track_lsn(cdio, CDIO_CDROM_LEADOUT_TRACK) : CDIO_INVALID_LSN;
    if (first != CDIO_INVALID_TRACK && count != CDIO_INVALID_TRACK && count > 0 &&
        leadOut != CDIO_INVALID_LSN) {
        toc.firstTrack = first;
        for (int number = first; number < first + count; ++number) {
            const lsn_t start = cdio_get_track_lsn(cdio, track_t(number));
            if (start == CDIO_INVALID_LSN) {
                toc = {};
                break;
            }
            const bool audio = cdio_get_track_format(cdio, track_t(number)) == TRACK_FORMAT_AUDIO;
            toc.tracks.push_back({int(start) + kLeadInFrames, audio});
        }
        if (!toc.empty())
            toc.leadOutFrame = int(leadOut) + kLeadInFrames;
    }
    m_handles->tocKnown = true;
    DiscText text = readDriveDiscText(cdio, toc.firstTrack, toc.trackCount());
    std::lock_guard lock(m_state);
    m_toc = toc;
    m_discText = std::move(text);
}

DiscToc DriveSource::toc() const
{
    // One thread at a time calls in, so the drive is free; were a read under way elsewhere,
    // the disc could not have changed meanwhile and the cache would answer.
    std::unique_lock device(m_device, std::try_to_lock);
    if (device.owns_lock() && m_handles->cdio) {
        // Without a disc, look again every time: not every drive reports a media change.
        const bool noDisc = [this] {
            std::lock_guard lock(m_state);
            return m_toc.empty();
        }();
        if (!m_handles->tocKnown || noDisc || cdio_get_media_changed(m_handles->cdio.get()) == 1) {
            m_handles->closeReader();
            refreshTocLocked();
        }
    }
    std::lock_guard lock(m_state);
    return m_toc;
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

    if (!m_handles->paranoia) {
        m_handles->drive.reset(
            cdio_cddap_identify_cdio(m_handles->cdio.get(), CDDA_MESSAGE_FORGETIT, nullptr));
        if (!m_handles->drive || cdio_cddap_open(m_handles->drive.get()) != 0) {
            m_handles->drive.reset();
            return fail(QStringLiteral("Cannot read audio from the drive %1").arg(m_devicePath));
        }
        m_handles->paranoia.reset(cdio_paranoia_init(m_handles->drive.get()));
        if (!m_handles->paranoia) {
            m_handles->drive.reset();
            return fail(QStringLiteral("Cannot read audio from the drive %1").arg(m_devicePath));
        }
        cdio_paranoia_modeset(m_handles->paranoia.get(),
                              PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP);
        m_handles->nextSector = CDIO_INVALID_LSN;
    }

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
        const lsn_t sector = absolute - kLeadInFrames;
        if (sector != m_handles->nextSector)
            cdio_paranoia_seek(m_handles->paranoia.get(), sector, SEEK_SET);
        const std::int16_t* samples =
            cdio_paranoia_read_limited(m_handles->paranoia.get(), ignoreProgress, kReadRetries);
        if (!samples) {
            m_handles->nextSector = CDIO_INVALID_LSN;
            return fail(QStringLiteral("Cannot read sector %1 from the drive %2")
                            .arg(sector)
                            .arg(m_devicePath));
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
    {
        std::lock_guard lock(m_state);
        m_toc = {};
        m_discText = {};
    }
    m_handles->tocKnown = true; // nothing to read until the tray is closed
    return cdio_eject_media_drive(QFile::encodeName(m_devicePath).constData()) == DRIVER_OP_SUCCESS;
}

bool DriveSource::closeTray()
{
    std::lock_guard device(m_device);
    const bool closed =
        cdio_close_tray(QFile::encodeName(m_devicePath).constData(), nullptr) == DRIVER_OP_SUCCESS;
    return reopen() && closed;
}
