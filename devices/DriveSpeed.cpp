// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/DriveSpeed.h"

// cdio.h comes first: the other libcdio headers rely on its types.
// clang-format off
#include <cdio/cdio.h>
#include <cdio/mmc.h>
// clang-format on

#include <array>
#include <cstdint>

namespace {

// One CD speed in the kilobytes a second (1000 bytes) the streaming descriptor counts in.
constexpr std::uint32_t kKilobytesPerSpeed = 176;
constexpr unsigned kStreamingTimeoutMs = 5000;

void putBig32(std::uint8_t* at, std::uint32_t value)
{
    at[0] = std::uint8_t(value >> 24);
    at[1] = std::uint8_t(value >> 16);
    at[2] = std::uint8_t(value >> 8);
    at[3] = std::uint8_t(value);
}

// SET STREAMING with one performance descriptor over the whole disc: `speed` CD speeds, or, with
// `restoreDefaults`, whatever the drive chooses itself.
bool setStreaming(CdIo_t* cdio, int speed, int lastLsn, bool restoreDefaults)
{
    std::array<std::uint8_t, 28> descriptor{};
    constexpr std::uint8_t kRestoreDriveDefaults = 0x04; // RDD
    descriptor[0] = restoreDefaults ? kRestoreDriveDefaults : 0;
    const std::uint32_t kilobytes = std::uint32_t(speed > 0 ? speed : 1) * kKilobytesPerSpeed;
    putBig32(&descriptor[4], 0);                                        // start LBA
    putBig32(&descriptor[8], std::uint32_t(lastLsn > 0 ? lastLsn : 0)); // end LBA
    // So many kilobytes in one second, for reading and, as drives insist on it too, writing.
    putBig32(&descriptor[12], kilobytes);
    putBig32(&descriptor[16], 1000);
    putBig32(&descriptor[20], kilobytes);
    putBig32(&descriptor[24], 1000);

    mmc_cdb_t cdb{};
    CDIO_MMC_SET_COMMAND(cdb.field, CDIO_MMC_GPCMD_SET_STREAMING);
    cdb.field[8] = 0; // type: a performance descriptor
    cdb.field[9] = 0;
    cdb.field[10] = std::uint8_t(descriptor.size());
    return mmc_run_cmd(cdio, kStreamingTimeoutMs, &cdb, SCSI_MMC_DATA_WRITE,
                       unsigned(descriptor.size()), descriptor.data()) == DRIVER_OP_SUCCESS;
}

} // namespace

std::optional<SpeedCommand> capReadSpeed(CdIo_t* cdio, int speed, int lastLsn)
{
    if (cdio_set_speed(cdio, speed) == DRIVER_OP_SUCCESS)
        return SpeedCommand::SetCdSpeed;
    if (setStreaming(cdio, speed, lastLsn, false))
        return SpeedCommand::SetStreaming;
    return std::nullopt;
}

bool restoreReadSpeed(CdIo_t* cdio, SpeedCommand cappedBy, int lastLsn)
{
    if (cappedBy == SpeedCommand::SetStreaming)
        return setStreaming(cdio, 0, lastLsn, true);
    // 0 asks for the drive's own (highest) speed.
    return cdio_set_speed(cdio, 0) == DRIVER_OP_SUCCESS;
}
