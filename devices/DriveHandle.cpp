// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/DriveHandle.h"

#include "devices/CdDrives.h"
#include "devices/CdioLog.h"
#include "devices/CdioToc.h"
#include "devices/DevicesLog.h"
#include "devices/DriveDiscText.h"
#include "devices/DriveSpeed.h"
#include "record/FileDescriptor.h"

#include <QFile>

// cdio.h comes first: the other libcdio headers rely on its types.
// clang-format off
#include <cdio/cdio.h>
#include <cdio/mmc.h>
#include <cdio/mmc_ll_cmds.h>
// clang-format on

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

using namespace std::chrono_literals;

// A drive that is still spinning up when its table has been read may refuse its CD-Text for a
// few more seconds; after this long the disc comes up without it.
constexpr auto kTextPatience = 20s;

struct CdioDeleter
{
    void operator()(CdIo_t* cdio) const { cdio_destroy(cdio); }
};

struct SenseDeleter
{
    void operator()(cdio_mmc_request_sense_t* sense) const { cdio_free(sense); }
};

struct Sense
{
    int key = -1; // -1: the drive gave none
    int asc = 0;
    int ascq = 0;
};

Sense lastSense(const CdIo_t* cdio)
{
    cdio_mmc_request_sense_t* raw = nullptr;
    const int length = mmc_last_cmd_sense(cdio, &raw);
    const std::unique_ptr<cdio_mmc_request_sense_t, SenseDeleter> owned(raw);
    if (length < 14 || !raw)
        return {};
    return {raw->sense_key, raw->asc, raw->ascq};
}

bool isBecomingReady(const Sense& sense)
{
    return sense.key == CDIO_MMC_SENSE_KEY_NOT_READY && sense.asc == 0x04;
}

bool isUnitAttention(const Sense& sense)
{
    return sense.key == CDIO_MMC_SENSE_KEY_UNIT_ATTENTION;
}

// What a READ CD sent through SG_IO came to.
struct SgRead
{
    bool ok = false;
    int senseKey = -1; // -1: no sense (a timeout, a descriptor that died)
    int failingSector = -1;
};

// READ CD of CD-DA sectors through SG_IO, whose timeout the kernel keeps: libcdio's own MMC
// timeout does not reach Linux in Debian's build, so a drive stuck on a scratch would hold
// the reader for as long as the kernel's default of half a minute.
// With `withC2`, each sector is followed by its 294 bytes of C2 error pointers.
SgRead readCdThroughSg(int fd, int lsn, int count, std::uint8_t* out,
                       std::chrono::milliseconds limit, bool withC2 = false)
{
    mmc_cdb_t cdb = {{0}};
    CDIO_MMC_SET_COMMAND(cdb.field, CDIO_MMC_GPCMD_READ_CD);
    CDIO_MMC_SET_READ_TYPE(cdb.field, CDIO_MMC_READ_TYPE_CDDA);
    CDIO_MMC_SET_READ_LBA(cdb.field, lsn);
    CDIO_MMC_SET_READ_LENGTH24(cdb.field, count);
    cdb.field[9] = withC2 ? 0x12 : 0x10; // all 2352 bytes of an audio sector, and its C2 pointers
    std::uint8_t sense[32] = {};
    sg_io_hdr_t io = {};
    io.interface_id = 'S';
    io.cmd_len = 12;
    io.cmdp = cdb.field;
    io.dxfer_direction = SG_DXFER_FROM_DEV;
    io.dxfer_len = unsigned(count) * (withC2 ? 2352u + 294u : 2352u);
    io.dxferp = out;
    io.mx_sb_len = sizeof sense;
    io.sbp = sense;
    io.timeout = unsigned(std::max<std::int64_t>(1, limit.count()));
    SgRead result;
    if (::ioctl(fd, SG_IO, &io) != 0)
        return result;
    if (io.status == 0 && io.host_status == 0 && (io.driver_status & 0x0f) == 0) {
        result.ok = true;
        return result;
    }
    if (io.sb_len_wr >= 3)
        result.senseKey = sense[2] & 0x0f;
    // A fixed-format sense names the failing sector in its information field when it is valid.
    if (io.sb_len_wr >= 7 && (sense[0] & 0x80) && (sense[0] & 0x7e) == 0x70)
        result.failingSector = int(std::uint32_t(sense[3]) << 24 | std::uint32_t(sense[4]) << 16 |
                                   std::uint32_t(sense[5]) << 8 | sense[6]);
    return result;
}

} // namespace

struct DriveHandle::Handle
{
    std::unique_ptr<CdIo_t, CdioDeleter> cdio;
    FileDescriptor reads; // the one openDevice() looked at; audio is read through it (SG_IO)
    int c2 = -1;          // whether the drive gives C2 error pointers; -1: not asked yet
    std::vector<std::uint8_t> withC2; // a read's sectors with their pointers
    int speed = 0;                    // the cap set on this drive, 0 for none
    SpeedCommand cappedBy = SpeedCommand::SetCdSpeed;
    int cappedUpTo = 0; // the last sector of the disc the cap was set for
};

DriveHandle::DriveHandle(QString devicePath, int readSpeed)
    : m_path(std::move(devicePath)), m_listed(m_path.isEmpty()), m_readSpeed(readSpeed)
{
    routeCdioLog();
}

DriveHandle::~DriveHandle()
{
    closeDevice();
}

_CdIo* DriveHandle::cdio() const
{
    return m_handle && m_state == State::Disc ? m_handle->cdio.get() : nullptr;
}

QString DriveHandle::takeProblem()
{
    return std::exchange(m_problem, QString());
}

// Without a path of its own, the handle takes the first drive the system lists; while that one
// is gone, another that was plugged in meanwhile takes its place. The list is a few dozen stat
// calls, cheap enough for a look a second.
bool DriveHandle::findDrive()
{
    if (!m_listed || (!m_path.isEmpty() && m_state != State::Gone))
        return true;
    const QString listed = firstCdDrive();
    if (listed.isEmpty()) {
        if (m_path.isEmpty()) {
            if (!std::exchange(m_toldWaiting, true))
                qCWarning(lcDevices) << "No CD drive was found: waiting for one";
            setState(State::Gone);
            return false;
        }
        return true; // the drive that went may come back at its old path
    }
    if (listed != m_path) {
        qCInfo(lcDevices).noquote() << "Found the CD drive" << listed;
        m_path = listed;
        m_seen = false;
    }
    return true;
}

// Opens the device without waiting for its medium. What the open says tells an unplugged drive
// from one that another program holds.
bool DriveHandle::openDevice()
{
    if (m_handle)
        return true;
    const QByteArray path = QFile::encodeName(m_path);
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == EBUSY) {
            setState(State::Busy,
                     QStringLiteral("The drive %1 is in use by another program").arg(m_path));
        } else if (!m_seen) {
            // Not there yet, such as a USB drive still to be plugged in: no news to the user.
            if (!std::exchange(m_toldWaiting, true))
                qCWarning(lcDevices).noquote()
                    << QStringLiteral("The drive %1 is not there: waiting for it").arg(m_path);
            setState(State::Gone);
        } else {
            setState(State::Gone, QStringLiteral("The drive %1 is gone").arg(m_path));
        }
        return false;
    }
    m_seen = true;
    FileDescriptor descriptor(fd);
    struct stat info = {};
    // libcdio would open anything else as it is, blocking on a FIFO or reading a character
    // device for ever.
    if (::fstat(fd, &info) != 0 || !S_ISBLK(info.st_mode)) {
        setState(State::NoDisc, QStringLiteral("%1 is not a CD drive").arg(m_path));
        return false;
    }
    auto handle = std::make_unique<Handle>();
    handle->reads = std::move(descriptor); // the audio is read through it
    handle->cdio.reset(cdio_open(path.constData(), DRIVER_DEVICE));
    if (!handle->cdio) {
        setState(State::Gone, QStringLiteral("The drive %1 cannot be opened").arg(m_path));
        return false;
    }
    m_handle = std::move(handle);
    return true;
}

void DriveHandle::closeDevice()
{
    if (!m_handle)
        return;
    setSpeed(0); // whoever reads the drive next finds it at its own speed
    m_handle.reset();
}

void DriveHandle::setSpeed(int speed)
{
    if (!m_handle || m_handle->speed == speed)
        return;
    CdIo_t* cdio = m_handle->cdio.get();
    if (speed == 0) {
        if (restoreReadSpeed(cdio, m_handle->cappedBy, m_handle->cappedUpTo))
            m_handle->speed = 0;
        else
            qCDebug(lcDevices) << "The drive" << m_path << "did not take its own speed back";
        return;
    }
    const int lastSector = m_toc.leadOutFrame - kLeadInFrames - 1;
    if (const std::optional<SpeedCommand> cappedBy = capReadSpeed(cdio, speed, lastSector)) {
        m_handle->speed = speed;
        m_handle->cappedBy = *cappedBy;
        m_handle->cappedUpTo = lastSector;
    } else {
        qCDebug(lcDevices) << "The drive" << m_path << "refused the read speed" << speed;
    }
}

DriveHandle::Unit DriveHandle::testUnit()
{
    CdIo_t* cdio = m_handle->cdio.get();
    if (mmc_test_unit_ready(cdio, 0) == DRIVER_OP_SUCCESS)
        return Unit::Ready;
    const Sense sense = lastSense(cdio);
    if (sense.key < 0)
        return Unit::Error;
    if (isUnitAttention(sense))
        return sense.asc == 0x29 ? Unit::Reset : Unit::Attention;
    if (isBecomingReady(sense))
        return Unit::BecomingReady;
    if (sense.key == CDIO_MMC_SENSE_KEY_NOT_READY && sense.asc == 0x3A) {
        if (sense.ascq == 0x02)
            return Unit::TrayOpen;
        if (sense.ascq == 0x01)
            return Unit::NoDisc;
        return mmc_get_tray_status(cdio) == 1 ? Unit::TrayOpen : Unit::NoDisc;
    }
    if (sense.key == CDIO_MMC_SENSE_KEY_NOT_READY)
        return Unit::NoDisc;
    return Unit::Ready; // a drive that answers with anything else is there and holds its disc
}

bool DriveHandle::setState(State state, QString problem)
{
    const bool changed = state != m_state;
    if (changed) {
        m_problem = std::move(problem);
        if (!m_problem.isEmpty())
            qCWarning(lcDevices).noquote() << m_problem;
    }
    m_state = state;
    if (state != State::Disc) {
        const bool hadDisc = !m_toc.empty() || !m_text.isEmpty();
        m_toc = {};
        m_text = {};
        return changed || hadDisc;
    }
    return changed;
}

bool DriveHandle::look()
{
    if (!m_handle)
        return readDisc();
    // The media-changed flag catches a disc swapped between two looks; the unit's own state a
    // drive that does not report changes.
    const int changed = cdio_get_media_changed(m_handle->cdio.get());
    const Unit unit = testUnit();
    bool same = changed == 0;
    switch (unit) {
    case Unit::Ready:
        same = same && (m_state == State::Disc || m_state == State::BadDisc);
        break;
    case Unit::TrayOpen:
        same = same && m_state == State::TrayOpen;
        break;
    case Unit::NoDisc:
        same = same && m_state == State::NoDisc;
        break;
    default:
        same = false;
        break;
    }
    return same ? false : readDisc();
}

bool DriveHandle::readDisc()
{
    const State before = m_state;
    const DiscToc tocBefore = m_toc;
    const DiscText textBefore = m_text;
    auto changedSince = [&] {
        return m_state != before || m_toc != tocBefore || m_text != textBefore;
    };

    closeDevice();
    if (!findDrive() || !openDevice())
        return changedSince();
    // What this read sees is news no more: the next look asks only about later changes.
    cdio_get_media_changed(m_handle->cdio.get());
    Unit unit = testUnit();
    if (unit == Unit::Attention || unit == Unit::Reset) // told once, then the drive answers
        unit = testUnit();
    switch (unit) {
    case Unit::TrayOpen:
        setState(State::TrayOpen);
        return changedSince();
    case Unit::NoDisc:
    case Unit::Attention:
    case Unit::Reset:
        setState(State::NoDisc);
        return changedSince();
    case Unit::BecomingReady:
        setState(State::BecomingReady);
        return changedSince();
    case Unit::Error:
        closeDevice();
        if (QFile::exists(m_path))
            setState(State::NoDisc,
                     QStringLiteral("The device %1 does not answer as a CD drive").arg(m_path));
        else
            setState(State::Gone, QStringLiteral("The drive %1 is gone").arg(m_path));
        return changedSince();
    case Unit::Ready:
        break;
    }

    const DiscToc toc = readCdioToc(m_handle->cdio.get());
    if (toc.empty()) {
        setState(State::NoDisc);
        return changedSince();
    }
    if (!playableToc(toc)) {
        setState(State::BadDisc,
                 QStringLiteral("The disc in the drive %1 has a table of contents that cannot "
                                "be played")
                     .arg(m_path));
        return changedSince();
    }
    if (m_waitingForText != toc) {
        m_waitingForText = toc;
        m_textDeadline = std::chrono::steady_clock::now() + kTextPatience;
    }
    m_toc = toc;
    const bool named = readText();
    if (!named && std::chrono::steady_clock::now() < m_textDeadline) {
        // The names come with the disc: it shows once the drive is ready for them.
        setState(State::BecomingReady);
        return changedSince();
    }
    m_waitingForText = {};
    setState(State::Disc);
    setSpeed(m_readSpeed);
    return changedSince();
}

// CD-Text is read with its own command, which a drive still spinning up refuses, and which the
// first command after a change of disc may meet as a unit attention.
bool DriveHandle::readText()
{
    CdIo_t* cdio = m_handle->cdio.get();
    for (int attempt = 0; attempt < 2; ++attempt) {
        m_text = readDriveDiscText(cdio, m_toc.firstTrack, m_toc.trackCount());
        if (!m_text.isEmpty())
            return true;
        const Sense sense = lastSense(cdio);
        if (!isUnitAttention(sense))
            return !isBecomingReady(sense); // a disc without CD-Text is named already
    }
    return true;
}

bool DriveHandle::givesC2Pointers()
{
    if (m_handle->c2 < 0) {
        cdio_drive_read_cap_t read = 0;
        cdio_drive_write_cap_t write = 0;
        cdio_drive_misc_cap_t misc = 0;
        cdio_get_drive_cap(m_handle->cdio.get(), &read, &write, &misc);
        m_handle->c2 = read != CDIO_DRIVE_CAP_ERROR && (read & CDIO_DRIVE_CAP_READ_C2_ERRS);
        qCDebug(lcDevices) << "The drive" << m_path
                           << (m_handle->c2 ? "gives C2 error pointers"
                                            : "gives no C2 error pointers");
    }
    return m_handle->c2 > 0;
}

DriveHandle::ReadResult DriveHandle::readAudio(int lsn, int count, std::uint8_t* out,
                                               std::chrono::milliseconds limit, int* firstBad,
                                               std::vector<std::uint8_t>* c2)
{
    if (firstBad)
        *firstBad = -1;
    if (c2)
        c2->clear();
    if (!m_handle || m_state != State::Disc)
        return ReadResult::Lost;
    const int fd = m_handle->reads.get();
    SgRead read;
    if (c2 && givesC2Pointers()) {
        constexpr std::size_t Sector = 2352, Pointers = 294;
        std::vector<std::uint8_t>& raw = m_handle->withC2;
        raw.resize(std::size_t(count) * (Sector + Pointers));
        read = readCdThroughSg(fd, lsn, count, raw.data(), limit, true);
        if (read.ok) {
            c2->resize(std::size_t(count) * Pointers);
            for (std::size_t i = 0; i < std::size_t(count); ++i) {
                const std::uint8_t* sector = raw.data() + i * (Sector + Pointers);
                std::memcpy(out + i * Sector, sector, Sector);
                std::memcpy(c2->data() + i * Pointers, sector + Sector, Pointers);
            }
            return ReadResult::Ok;
        }
        // A drive that says it gives the pointers but refuses the request is read without.
        if (read.senseKey == CDIO_MMC_SENSE_KEY_ILLEGAL_REQUEST) {
            qCDebug(lcDevices) << "The drive" << m_path << "refused C2 error pointers";
            m_handle->c2 = 0;
            read = readCdThroughSg(fd, lsn, count, out, limit);
        }
    } else {
        read = readCdThroughSg(fd, lsn, count, out, limit);
    }
    if (read.ok)
        return ReadResult::Ok;
    if (firstBad && read.senseKey == CDIO_MMC_SENSE_KEY_MEDIUM_ERROR)
        *firstBad = read.failingSector;
    // The unit's state tells a scratch from a disc or drive that went away. A drive that was
    // reset for taking too long says so once and then holds the same disc.
    Unit unit = testUnit();
    if (unit == Unit::Reset)
        unit = testUnit();
    if (unit == Unit::Ready)
        return ReadResult::Unreadable;
    look();
    return ReadResult::Lost;
}

bool DriveHandle::eject()
{
    if (m_path.isEmpty())
        return false; // no drive has been found to eject
    closeDevice();
    const bool ejected =
        cdio_eject_media_drive(QFile::encodeName(m_path).constData()) == DRIVER_OP_SUCCESS;
    if (ejected)
        setState(State::TrayOpen);
    else
        readDisc(); // the drive keeps its disc: the handle comes back with it
    return ejected;
}

bool DriveHandle::closeTray()
{
    if (m_path.isEmpty())
        return false;
    closeDevice();
    driver_id_t driver = DRIVER_DEVICE;
    return cdio_close_tray(QFile::encodeName(m_path).constData(), &driver) == DRIVER_OP_SUCCESS;
}
