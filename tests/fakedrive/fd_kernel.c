// SPDX-License-Identifier: GPL-3.0-or-later
/* The kernel between the program and the drive: the cdrom and sr drivers' ioctls, each turned
 * into the MMC commands sr would send.
 *
 * Two ways a command can fail, as in Linux: the ioctls sr runs itself go through fd_sr_command
 * and its retries; the pass-through ones (SG_IO, CDROM_SEND_PACKET and, through
 * sr_read_cdda_bpc, CDROMREADAUDIO) hand the drive's answer back at once.
 */
#define _GNU_SOURCE

#include "fakedrive_control.h"
#include "fd_internal.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <scsi/scsi.h>
#include <scsi/sg.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>
#include <unistd.h>

/* What sr offers, less what a CD-ROM drive without a changer masks off. */
#define CAPABILITIES                                                                               \
    (CDC_CLOSE_TRAY | CDC_OPEN_TRAY | CDC_LOCK | CDC_SELECT_SPEED | CDC_MULTI_SESSION | CDC_MCN |  \
     CDC_MEDIA_CHANGED | CDC_PLAY_AUDIO | CDC_RESET | CDC_DRIVE_STATUS | CDC_GENERIC_PACKET)

// Takes the state lock for one short read, so the opener count and the keep-locked flag belong to
// the same moment. If the lock fails it returns -1 and leaves *keep_locked untouched, so callers
// must initialise it first. The caller must not already hold the lock, since it is taken here;
// code that does hold it calls fakedrive_live_openers_locked directly, as CDROM_LOCKDOOR does.
static int live_openers(struct fakedrive_state* st, int* keep_locked)
{
    int n;
    if (fakedrive_lock(st))
        return -1;
    n = fakedrive_live_openers_locked(st);
    if (keep_locked)
        *keep_locked = st->keep_locked;
    fakedrive_unlock(st);
    return n;
}

// Passes the caller's CDB straight to the drive, with no retries, and translates the outcome into
// the sg header. A CHECK CONDITION or a timeout still returns 0: the caller learns of it from
// status, host_status, driver_status and info. Negative returns are kept for requests that are
// rejected before any command is sent.
static int sg_io(struct fd_call* k, struct sg_io_hdr* h, int64_t start)
{
    // Zero-filled to the longest CDB accepted, so a 6-byte command leaves defined bytes behind it.
    // cmd.cdb points into this local array and is not to be dereferenced once the function has
    // returned.
    uint8_t cdb[16] = {0};
    if (h->interface_id != 'S')
        return -ENOSYS;
    // A nonzero iovec_count is refused because the code below treats dxferp as one flat buffer.
    if (!h->cmdp || h->cmd_len < 6 || h->cmd_len > 16 || h->iovec_count)
        return -EINVAL;
    memcpy(cdb, h->cmdp, h->cmd_len);
    memset(&k->cmd, 0, sizeof k->cmd);
    k->cmd.cdb = cdb;
    // With no data phase both buffer and length are cleared, and a NULL dxferp also forces the
    // length to 0, so the drive code never gets a length without a buffer.
    k->cmd.buf = h->dxfer_direction == SG_DXFER_NONE ? NULL : h->dxferp;
    k->cmd.buf_len = k->cmd.buf ? h->dxfer_len : 0;
    k->cmd.data_out = h->dxfer_direction == SG_DXFER_TO_DEV;
    k->cmd.timeout_ms = h->timeout;
    fd_mmc_run(k->drv, &k->cmd);
    k->sensed = k->cmd.status != 0;
    h->status = k->cmd.status;
    // The older field holds the SCSI status shifted right by one: CHECK CONDITION, 2, becomes 1.
    h->masked_status = k->cmd.status >> 1;
    h->msg_status = 0;
    h->host_status = k->cmd.timed_out ? 0x03 : 0; /* DID_TIME_OUT */
    h->driver_status = k->cmd.status ? 0x08 : 0;  /* DRIVER_SENSE */
    h->info = k->cmd.status || k->cmd.timed_out ? SG_INFO_CHECK : 0;
    h->sb_len_wr = 0;
    // Sense is copied only when the command failed and the caller supplied room for it, cut to the
    // smaller of the two sizes: mx_sb_len 64 gives 18 bytes, mx_sb_len 8 gives 8. sb_len_wr tells
    // the caller how many are valid.
    if (k->cmd.status && h->sbp && h->mx_sb_len) {
        h->sb_len_wr = h->mx_sb_len < FD_SENSE_LEN ? h->mx_sb_len : FD_SENSE_LEN;
        memcpy(h->sbp, k->cmd.sense, h->sb_len_wr);
    }
    // The bytes asked for but not delivered: a 4096-byte buffer that received 2352 leaves 1744.
    // Data sent to the drive counts as fully taken.
    h->resid = k->cmd.data_out ? 0 : (int)(k->cmd.buf_len - k->cmd.transferred);
    h->duration = (unsigned)((fakedrive_now_ns() - start) / 1000000);
    return 0;
}

/* scsi_cdrom_send_packet: the same pass-through as SG_IO, failing with EIO on any sense. */
static int send_packet(struct fd_call* k, struct cdrom_generic_command* cgc)
{
    // The direction is an unsigned enumeration ending in CGC_DATA_NONE, so this one comparison
    // rejects every undefined value.
    if (cgc->data_direction > CGC_DATA_NONE)
        return -EINVAL;
    memset(&k->cmd, 0, sizeof k->cmd);
    k->cmd.cdb = cgc->cmd;
    k->cmd.buf = cgc->data_direction == CGC_DATA_NONE ? NULL : cgc->buffer;
    k->cmd.buf_len = k->cmd.buf ? cgc->buflen : 0;
    k->cmd.data_out = cgc->data_direction == CGC_DATA_WRITE;
    /* In clock ticks of 1/100 s, as scsi_cdrom_send_packet reads it. */
    k->cmd.timeout_ms = cgc->timeout > 0 ? (uint32_t)cgc->timeout * 10u : 0;
    fd_mmc_run(k->drv, &k->cmd);
    // Tested before the status, so a timeout leaves k->sensed at 0 and the log shows EIO without
    // sense.
    if (k->cmd.timed_out)
        return -EIO;
    k->sensed = k->cmd.status != 0;
    if (k->cmd.status) {
        if (cgc->sense)
            memcpy(cgc->sense, k->cmd.sense, FD_SENSE_LEN);
        return -EIO;
    }
    cgc->stat = 0;
    // On success buflen changes meaning, from the size of the buffer to the bytes left unfilled: 0
    // after a full transfer.
    cgc->buflen = k->cmd.data_out ? 0 : k->cmd.buf_len - k->cmd.transferred;
    return 0;
}

// Reads raw audio through the pass-through path, so a failing command is not retried and any CHECK
// CONDITION becomes EIO.
static int read_audio(struct fd_call* k, struct cdrom_read_audio* ra)
{
    int lba;
    // Minutes, seconds and frames count from 150 frames before sector 0, hence the subtraction:
    // 0:02:00 is (0 * 60 + 2) * 75 + 0 - 150 = 0. Anything earlier comes out negative and is
    // refused below.
    if (ra->addr_format == CDROM_MSF)
        lba = (ra->addr.msf.minute * 60 + ra->addr.msf.second) * 75 + ra->addr.msf.frame - 150;
    else if (ra->addr_format == CDROM_LBA)
        lba = ra->addr.lba;
    else
        return -EINVAL;
    // The limit of CD_FRAMES (75, one second of audio) also lets the count fit in cdb[8] alone,
    // and keeps the byte length at or below 75 * 2352 = 176400.
    if (lba < 0 || ra->nframes <= 0 || ra->nframes > CD_FRAMES)
        return -EINVAL;
    /* sr_read_cdda_bpc's READ CD: CD-DA sectors, the 2352 bytes of each. */
    uint8_t cdb[12] = {0xbe, 1 << 2};
    fd_put_be32(cdb + 2, (uint32_t)lba);
    cdb[8] = (uint8_t)ra->nframes;
    cdb[9] = 0xf8;
    fd_send(k, cdb, ra->buf, (uint32_t)ra->nframes * CD_FRAMESIZE_RAW);
    return k->cmd.status ? -EIO : 0;
}

// Plays whole tracks by turning the two track numbers into MSF addresses and sending PLAY AUDIO
// MSF. The index fields of the request are not used. The first failing step's errno is returned
// and nothing after it is sent.
static int play_trkind(struct fd_call* k, const struct cdrom_ti* ti)
{
    struct cdrom_tochdr hdr;
    struct cdrom_tocentry from = {.cdte_track = ti->cdti_trk0, .cdte_format = CDROM_MSF};
    struct cdrom_tocentry to = {.cdte_track = ti->cdti_trk1, .cdte_format = CDROM_MSF};
    int rc = fd_read_tochdr(k, &hdr);
    if (rc)
        return rc;
    // The play command needs an end address, which is where the track after the last wanted one
    // starts. On a disc with tracks 1 to 12, an end track of 5 looks up track 6, while 12 looks up
    // the lead-out. An end given as CDROM_LEADOUT already is kept, as incrementing it would name
    // no track.
    if (ti->cdti_trk1 == hdr.cdth_trk1 - hdr.cdth_trk0 + 1)
        to.cdte_track = CDROM_LEADOUT;
    else if (ti->cdti_trk1 != CDROM_LEADOUT)
        ++to.cdte_track;
    if ((rc = fd_read_tocentry(k, &from)) || (rc = fd_read_tocentry(k, &to)))
        return rc;
    uint8_t cdb[12] = {0x47};
    fd_put_msf(cdb + 3, &from.cdte_addr.msf);
    fd_put_msf(cdb + 6, &to.cdte_addr.msf);
    return fd_sr_command(k, cdb, NULL, 0);
}

// Asks the drive for the current position in MSF form, then converts both addresses to the format
// the caller wanted. The caller's struct is written only after the command has succeeded.
static int subchannel(struct fd_call* k, struct cdrom_subchnl* q)
{
    // Byte 8 of the CDB is the allocation length and has to agree with the size of buf, 16.
    uint8_t cdb[12] = {0x42, 0x02, 0x40, 0x01, 0, 0, 0, 0, 16}, buf[16] = {0};
    uint8_t wanted = q->cdsc_format, format = CDROM_MSF;
    if (wanted != CDROM_MSF && wanted != CDROM_LBA)
        return -EINVAL;
    int rc = fd_sr_command(k, cdb, buf, sizeof buf);
    if (rc)
        return rc;
    q->cdsc_audiostatus = buf[1];
    q->cdsc_adr = buf[5] >> 4;
    q->cdsc_ctrl = buf[5] & 0x0f;
    q->cdsc_trk = buf[6];
    q->cdsc_ind = buf[7];
    q->cdsc_absaddr.msf.minute = buf[9];
    q->cdsc_absaddr.msf.second = buf[10];
    q->cdsc_absaddr.msf.frame = buf[11];
    q->cdsc_reladdr.msf.minute = buf[13];
    q->cdsc_reladdr.msf.second = buf[14];
    q->cdsc_reladdr.msf.frame = buf[15];
    fd_to_format(&q->cdsc_absaddr, &format, wanted);
    // The format is passed by pointer and may have been changed by the first conversion. The
    // relative address is still in MSF, so the variable must be reset or the second conversion
    // would start from the wrong format.
    format = CDROM_MSF;
    fd_to_format(&q->cdsc_reladdr, &format, wanted);
    q->cdsc_format = format;
    static const char* const status[] = {"play", "paused", "completed", "error", "none"};
    // Audio status codes run from 0x11 to 0x15, and the range check keeps the table index within 0
    // to 4: 0x13 gives index 2, "completed".
    const char* name = buf[1] >= 0x11 && buf[1] <= 0x15 ? status[buf[1] - 0x11] : "invalid";
    fd_call_arg(k, "status=%s track=%d", name, buf[6]);
    return 0;
}

// Gives the name used in the log. Known requests yield string constants; others are formatted into
// a per-thread buffer, so concurrent ioctls don't overwrite each other's text, but the next
// unknown request on the same thread does.
static const char* ioctl_name(unsigned long request)
{
    static __thread char other[24];
    switch (request) {
#define NAME(x)                                                                                    \
    case x:                                                                                        \
        return #x
        NAME(CDROMPAUSE);
        NAME(CDROMRESUME);
        NAME(CDROMPLAYMSF);
        NAME(CDROMPLAYTRKIND);
        NAME(CDROMREADTOCHDR);
        NAME(CDROMREADTOCENTRY);
        NAME(CDROMSTOP);
        NAME(CDROMSTART);
        NAME(CDROMEJECT);
        NAME(CDROMVOLCTRL);
        NAME(CDROMSUBCHNL);
        NAME(CDROMEJECT_SW);
        NAME(CDROMMULTISESSION);
        NAME(CDROM_GET_MCN);
        NAME(CDROMRESET);
        NAME(CDROMVOLREAD);
        NAME(CDROMREADAUDIO);
        NAME(CDROMCLOSETRAY);
        NAME(CDROMPLAYBLK);
        NAME(CDROM_SET_OPTIONS);
        NAME(CDROM_CLEAR_OPTIONS);
        NAME(CDROM_SELECT_SPEED);
        NAME(CDROM_SELECT_DISC);
        NAME(CDROM_MEDIA_CHANGED);
        NAME(CDROM_TIMED_MEDIA_CHANGE);
        NAME(CDROM_DRIVE_STATUS);
        NAME(CDROM_DISC_STATUS);
        NAME(CDROM_CHANGER_NSLOTS);
        NAME(CDROM_LOCKDOOR);
        NAME(CDROM_DEBUG);
        NAME(CDROM_GET_CAPABILITY);
        NAME(DVD_READ_STRUCT);
        NAME(DVD_AUTH);
        NAME(SCSI_IOCTL_GET_IDLUN);
        NAME(SCSI_IOCTL_GET_BUS_NUMBER);
        NAME(SG_GET_VERSION_NUM);
        NAME(BLKRRPART);
        NAME(SG_IO);
        NAME(CDROM_SEND_PACKET);
#undef NAME
    }
    snprintf(other, sizeof other, "IOCTL_0x%lx", request);
    return other;
}

// Covers two separate ranges of CDS_ values, drive states from 0 and disc types from CDS_AUDIO
// (100): 4 gives "CDS_DISC_OK" and 101 gives "CDS_DATA_1". Anything else, negative errnos
// included, gives "?".
static const char* status_name(int cds)
{
    static const char* const names[] = {"CDS_NO_INFO", "CDS_NO_DISC", "CDS_TRAY_OPEN",
                                        "CDS_DRIVE_NOT_READY", "CDS_DISC_OK"};
    static const char* const discs[] = {"CDS_AUDIO",  "CDS_DATA_1", "CDS_DATA_2",
                                        "CDS_XA_2_1", "CDS_XA_2_2", "CDS_MIXED"};
    if (cds >= 0 && cds <= CDS_DISC_OK)
        return names[cds];
    if (cds >= CDS_AUDIO && cds <= CDS_MIXED)
        return discs[cds - CDS_AUDIO];
    return "?";
}

// Carries out one ioctl and returns its result or -errno. Along the way it leaves in k the last
// command, its sense and the argument text, which fd_kernel_ioctl turns into the log line.
static int dispatch(struct fd_call* k, const struct fd_desc* desc, unsigned long request, void* arg,
                    int64_t start)
{
    struct fakedrive_state* st = k->drv->st;
    int rc, keep = 0;
    // Lists requests whose argument must be a pointer to a struct. CDROM_LOCKDOOR and
    // CDROM_SELECT_SPEED are absent because their argument is a plain number and 0 is meaningful;
    // the SCSI and SG queries check for NULL in their own cases.
    if (!arg &&
        (request == CDROMREADTOCHDR || request == CDROMREADTOCENTRY || request == CDROMSUBCHNL ||
         request == CDROMREADAUDIO || request == CDROMPLAYMSF || request == CDROMPLAYTRKIND ||
         request == CDROMPLAYBLK || request == CDROMVOLCTRL || request == CDROMVOLREAD ||
         request == CDROMMULTISESSION || request == CDROM_GET_MCN || request == SG_IO ||
         request == CDROM_SEND_PACKET || request == CDROM_TIMED_MEDIA_CHANGE))
        return -EFAULT;
    switch (request) {
    case CDROMREADTOCHDR:
        return fd_read_tochdr(k, arg);
    case CDROMREADTOCENTRY: {
        struct cdrom_tocentry* e = arg;
        uint8_t wanted = e->cdte_format;
        fd_call_arg(k, "track=%d format=%s", e->cdte_track, wanted == CDROM_MSF ? "msf" : "lba");
        if (wanted != CDROM_MSF && wanted != CDROM_LBA)
            return -EINVAL;
        // The entry is converted only after a successful read, and its format field is passed
        // along so that it ends up matching the address.
        if ((rc = fd_read_tocentry(k, e)) == 0)
            fd_to_format(&e->cdte_addr, &e->cdte_format, wanted);
        return rc;
    }
    case CDROM_DRIVE_STATUS:
        rc = fd_drive_status(k);
        fd_call_arg(k, "ret=%s", status_name(rc));
        return rc;
    case CDROM_DISC_STATUS:
        rc = fd_disc_status(k);
        fd_call_arg(k, "ret=%s", status_name(rc));
        return rc;
    case CDROM_MEDIA_CHANGED:
    case CDROM_TIMED_MEDIA_CHANGE:
        if (fakedrive_lock(st))
            return -EIO;
        st->unit_attention_asc = st->unit_attention_ascq = 0; /* the kernel's own TEST UNIT READY */
        // A change is seen by comparing two counters in the drive's state. Marking it seen under
        // the same lock means that one change is reported once: the next query, from whichever
        // descriptor, gets 0 until media_changes moves again.
        rc = st->media_changes != st->media_changes_seen;
        st->media_changes_seen = st->media_changes;
        fakedrive_unlock(st);
        if (request == CDROM_TIMED_MEDIA_CHANGE) {
            struct cdrom_timed_media_change_info* info = arg;
            info->media_flags = rc ? MEDIA_CHANGED_FLAG : 0;
            info->last_media_change = rc ? fakedrive_now_ns() / 1000000 : info->last_media_change;
            rc = 0;
        }
        fd_call_arg(k, "ret=%d", rc);
        return rc;
    case CDROM_GET_CAPABILITY:
        return CAPABILITIES;
    case CDROMEJECT:
        // Ejecting requires exactly one opener and no lasting lock. A failed state lock gives -1,
        // which also ends in EBUSY.
        rc = live_openers(st, &keep);
        fd_call_arg(k, "opens=%d", rc);
        if (rc != 1 || keep)
            return -EBUSY;
        // The door has to be unlocked before the tray is told to open.
        fd_lock_door(k, 0);
        return fd_tray_move(k, 1);
    case CDROMCLOSETRAY:
        return fd_tray_move(k, 0);
    case CDROM_LOCKDOOR:
        if (fakedrive_lock(st))
            return -EIO;
        // The flag is stored before the permission test, so an unlock refused with EBUSY has still
        // cleared keep_locked; only the command to the drive is skipped.
        st->keep_locked = arg ? 1 : 0;
        rc = fakedrive_live_openers_locked(st);
        fakedrive_unlock(st);
        fd_call_arg(k, "lock=%d", arg ? 1 : 0);
        if (rc != 1 && !arg && geteuid() != 0)
            return -EBUSY;
        fd_lock_door(k, arg != NULL);
        return k->cmd.status ? -EIO : 0;
    case CDROM_SELECT_SPEED: {
        unsigned long x = (unsigned long)arg;
        // Speed is a multiple of 177 kB/s in a 16-bit field. Speed 8 gives 1416, sent as 0x05
        // 0x88. The largest multiple that fits is 370 (65490); 0 and anything above 370 become
        // 0xffff, the drive's maximum. Testing x before multiplying avoids overflow.
        uint32_t kbps = x == 0 ? 0xffff : (x > 0xffff / 177 ? 0xffff : (uint32_t)x * 177);
        uint8_t cdb[12] = {0xbb, 0, (uint8_t)(kbps >> 8), (uint8_t)kbps, 0xff, 0xff};
        fd_call_arg(k, "speed=%lu", x);
        return fd_sr_command(k, cdb, NULL, 0);
    }
    case CDROMREADAUDIO:
        return read_audio(k, arg);
    case CDROMPLAYMSF: {
        uint8_t cdb[12] = {0x47};
        memcpy(cdb + 3, arg, 6); /* the two addresses, in struct cdrom_msf's order */
        return fd_sr_command(k, cdb, NULL, 0);
    }
    case CDROMPLAYBLK: {
        const struct cdrom_blk* b = arg;
        uint8_t cdb[12] = {0x45};
        fd_put_be32(cdb + 2, b->from);
        cdb[7] = (uint8_t)(b->len >> 8);
        cdb[8] = (uint8_t)b->len;
        return fd_sr_command(k, cdb, NULL, 0);
    }
    case CDROMPLAYTRKIND:
        return play_trkind(k, arg);
    case CDROMPAUSE:
    case CDROMRESUME: {
        // Pause and resume are one MMC command, told apart by the bit in byte 8.
        uint8_t cdb[12] = {0x4b, 0, 0, 0, 0, 0, 0, 0, request == CDROMRESUME ? 1 : 0};
        return fd_sr_command(k, cdb, NULL, 0);
    }
    case CDROMSTOP:
    case CDROMSTART: {
        // Byte 4 carries only the start bit, without the load/eject bit, so this spins the disc up
        // or down and leaves the tray alone.
        uint8_t cdb[12] = {0x1b, 1, 0, 0, request == CDROMSTART ? 1 : 0};
        return fd_sr_command(k, cdb, NULL, 0);
    }
    case CDROMSUBCHNL:
        return subchannel(k, arg);
    case CDROMVOLREAD:
    case CDROMVOLCTRL: {
        struct cdrom_volctrl* v = arg;
        if (fakedrive_lock(st))
            return -EIO;
        // Both requests share the copy back below; setting merely stores the caller's levels
        // first. The levels live in the drive's state and no command is sent, so this works
        // without a disc.
        if (request == CDROMVOLCTRL) {
            st->volume[0] = v->channel0, st->volume[1] = v->channel1;
            st->volume[2] = v->channel2, st->volume[3] = v->channel3;
        }
        v->channel0 = st->volume[0], v->channel1 = st->volume[1];
        v->channel2 = st->volume[2], v->channel3 = st->volume[3];
        fakedrive_unlock(st);
        return 0;
    }
    case CDROMMULTISESSION: {
        struct cdrom_multisession* ms = arg;
        uint8_t wanted = ms->addr_format;
        if (wanted != CDROM_MSF && wanted != CDROM_LBA)
            return -EINVAL;
        /* sr asks the drive for its sessions (READ TOC format 1, in the older place) and takes
         * the start of the last one, unless that is track 1. */
        uint8_t cdb[12] = {0x43, 0, 0, 0, 0, 0, 0, 0, 12, 0x40}, buf[12] = {0};
        int32_t lba = 0;
        // buf[6] is the first track of the last session and buf[8] to buf[11] its start,
        // big-endian. If the command fails, lba stays 0 and the ioctl still succeeds, reporting a
        // single session.
        if (fd_sr_command(k, cdb, buf, sizeof buf) == 0 && buf[6] > 1)
            lba = (int32_t)(buf[8] << 24 | buf[9] << 16 | buf[10] << 8 | buf[11]);
        ms->xa_flag = lba > 0;
        ms->addr_format = wanted;
        if (wanted == CDROM_LBA) {
            ms->addr.lba = lba;
        } else {
            // Converts to MSF by adding the 150-frame offset: lba 11400 becomes 11550, which is 2
            // minutes, 34 seconds, 0 frames.
            lba += 150;
            ms->addr.msf.minute = (uint8_t)(lba / (60 * 75));
            ms->addr.msf.second = (uint8_t)(lba / 75 % 60);
            ms->addr.msf.frame = (uint8_t)(lba % 75);
        }
        return 0;
    }
    case CDROM_GET_MCN: {
        uint8_t cdb[12] = {0x42, 0, 0x40, 0x02, 0, 0, 0, 0, 24}, buf[24] = {0};
        struct cdrom_mcn* mcn = arg;
        if ((rc = fd_sr_command(k, cdb, buf, sizeof buf)) == 0) {
            // The catalogue number is 13 characters without a terminator in the reply; the
            // struct's fourteenth byte takes the NUL.
            memcpy(mcn->medium_catalog_number, buf + 9, 13);
            mcn->medium_catalog_number[13] = 0;
        }
        return rc;
    }
    case SG_IO:
        return sg_io(k, arg, start);
    case CDROM_SEND_PACKET:
        return send_packet(k, arg);
    case CDROM_SET_OPTIONS:
    case CDROM_CLEAR_OPTIONS:
        // The same option mask is returned whatever the argument, and nothing is stored.
        return CDO_AUTO_CLOSE | CDO_USE_FFLAGS | CDO_LOCK;
    case CDROM_DEBUG:
    case CDROMRESET:
    case CDROMEJECT_SW:
        return 0;
    case CDROM_CHANGER_NSLOTS:
        return 1;
    case CDROM_SELECT_DISC:
    case DVD_READ_STRUCT:
    case DVD_AUTH:
        return -ENOSYS;
    case SCSI_IOCTL_GET_IDLUN:
        if (!arg)
            return -EFAULT;
        memset(arg, 0, 2 * sizeof(int));
        return 0;
    case SCSI_IOCTL_GET_BUS_NUMBER:
    case SG_GET_VERSION_NUM:
        if (!arg)
            return -EFAULT;
        *(int*)arg = request == SG_GET_VERSION_NUM ? 30527 : 0;
        return 0;
    case BLKRRPART:
        return -EINVAL;
    }
    (void)desc;
    return -ENOTTY;
}

// Runs one ioctl from start to end: checks that the descriptor still belongs to the plugged-in
// drive, dispatches the request, and writes one log line, also for requests that fail.
int fd_kernel_ioctl(const struct fd_desc* desc, unsigned long request, void* arg)
{
    struct fd_call k;
    struct fakedrive_state* st = desc->drv->st;
    int64_t start = fakedrive_now_ns();
    char result[64], text[16];
    const char* name = ioctl_name(request);
    int rc;

    // The zeroed cdb pointer, counters and argument text are what the logging below relies on when
    // no command was sent.
    memset(&k, 0, sizeof k);
    k.drv = desc->drv;
    // A descriptor remembers the generation it was opened under. Once the number in the shared
    // state differs, the old descriptor gets ENODEV and no command reaches the drive.
    if (__atomic_load_n(&st->plug_generation, __ATOMIC_ACQUIRE) != desc->plug_generation)
        rc = -ENODEV;
    else
        rc = dispatch(&k, desc, request, arg, start);

    int sent = k.cmd.cdb != NULL; /* whether one was sent; the CDB itself may be gone */
    // Pass-through requests are logged under the name of the MMC command they carried. One
    // rejected before sending has no opcode and keeps its ioctl name.
    if ((request == SG_IO || request == CDROM_SEND_PACKET) && sent)
        name = fd_mmc_name(k.cmd.opcode);
    // Adds the drive's own description of the command, but only for the requests listed; the
    // others are logged with just what their case in dispatch recorded.
    if (sent && k.cmd.args[0] &&
        (request == SG_IO || request == CDROM_SEND_PACKET || request == CDROMREADAUDIO ||
         request == CDROMEJECT || request == CDROMCLOSETRAY || request == CDROMSUBCHNL ||
         request == CDROMPLAYMSF || request == CDROMPLAYBLK || request == CDROMPLAYTRKIND))
        fd_call_arg(&k, "%s", k.cmd.args);
    if (k.retries)
        fd_call_arg(&k, "retries=%d", k.retries);
    // text is filled only when k.sensed is set, so only the branches that test k.sensed may print
    // it.
    if (k.sensed)
        fd_sense_text(k.cmd.sense, text, sizeof text);
    if (rc < 0 && k.sensed)
        snprintf(result, sizeof result, "errno=%s,sense=%s", fd_errno_name(-rc), text);
    else if (rc < 0)
        snprintf(result, sizeof result, "errno=%s", fd_errno_name(-rc));
    else if (request == SG_IO && k.sensed)
        snprintf(result, sizeof result, "sense=%s", text);
    else
        snprintf(result, sizeof result, "ok");
    fd_log(desc->drv, start, name, k.args, result);
    return rc;
}
