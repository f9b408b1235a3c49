// SPDX-License-Identifier: GPL-3.0-or-later
/* The commands Linux's sr driver sends the drive on its own behalf, and the way it reads the
 * answers: sr_do_ioctl retries a UNIT ATTENTION at once and a "becoming ready" in 2 s steps,
 * ten times, then gives ENOMEDIUM.
 */
#define _GNU_SOURCE

#include "fakedrive_control.h"
#include "fd_internal.h"

#include <errno.h>
#include <linux/cdrom.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

void fd_call_arg(struct fd_call* k, const char* fmt, ...)
{
    size_t used = strlen(k->args);
    va_list ap;
    if (used && used + 1 < sizeof k->args)
        k->args[used++] = ' ', k->args[used] = '\0';
    va_start(ap, fmt);
    vsnprintf(k->args + used, sizeof k->args - used, fmt, ap);
    va_end(ap);
}

void fd_put_be32(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

void fd_put_msf(uint8_t* p, const struct cdrom_msf0* msf)
{
    p[0] = msf->minute;
    p[1] = msf->second;
    p[2] = msf->frame;
}

/* Sends one command and returns at once: the pass-through path. */
void fd_send(struct fd_call* k, const uint8_t* cdb, void* buf, uint32_t len)
{
    memset(&k->cmd, 0, sizeof k->cmd);
    k->cmd.cdb = cdb;
    k->cmd.buf = buf;
    k->cmd.buf_len = len;
    fd_mmc_run(k->drv, &k->cmd);
    k->sensed = k->cmd.status != 0;
}

/* sr_do_ioctl: the retries sr makes, and the errno it turns the sense into. */
int fd_sr_command(struct fd_call* k, const uint8_t* cdb, void* buf, uint32_t len)
{
    int tries = 0;
    for (;;) {
        fd_send(k, cdb, buf, len);
        if (!k->cmd.status)
            return 0;
        int key = fd_sense_key(&k->cmd), asc = fd_sense_asc(&k->cmd);
        int ascq = fd_sense_ascq(&k->cmd);
        if (key == 6 || (key == 2 && asc == 0x04 && ascq == 0x01)) {
            if (tries++ >= 10)
                return -ENOMEDIUM;
            ++k->retries;
            if (key == 2)
                sleep(2);
            continue;
        }
        if (key == 2)
            return -ENOMEDIUM;
        if (key == 5)
            return asc == 0x20 && ascq == 0x00 ? -EOPNOTSUPP : -EIO;
        return -EIO;
    }
}

/* The kernel's own PREVENT ALLOW MEDIUM REMOVAL, which shrugs off a UNIT ATTENTION. */
void fd_lock_door(struct fd_call* k, int prevent)
{
    uint8_t cdb[12] = {0x1e, 0, 0, 0, (uint8_t)(prevent ? 1 : 0)};
    for (int i = 0; i < 3; ++i) {
        fd_send(k, cdb, NULL, 0);
        if (fd_sense_key(&k->cmd) != 6)
            break;
    }
}

/* sr_drive_status: TEST UNIT READY, retried past a UNIT ATTENTION, read as a CDS_ value. */
int fd_drive_status(struct fd_call* k)
{
    static const uint8_t tur[12] = {0};
    for (int i = 0; i < 4; ++i) {
        fd_send(k, tur, NULL, 0);
        if (fd_sense_key(&k->cmd) != 6)
            break;
    }
    if (!k->cmd.status)
        return CDS_DISC_OK;
    if (fd_sense_key(&k->cmd) == 2 && fd_sense_asc(&k->cmd) == 0x04)
        return fd_sense_ascq(&k->cmd) == 0x01 ? CDS_DRIVE_NOT_READY : CDS_DISC_OK;
    if (fd_sense_asc(&k->cmd) == 0x3a && fd_sense_ascq(&k->cmd) == 0x02)
        return CDS_TRAY_OPEN;
    return fd_sense_asc(&k->cmd) == 0x3a ? CDS_NO_DISC : CDS_TRAY_OPEN;
}

int fd_read_tochdr(struct fd_call* k, struct cdrom_tochdr* hdr)
{
    uint8_t cdb[12] = {0x43, 0, 0, 0, 0, 0, 0, 0, 12}, buf[12] = {0};
    int rc = fd_sr_command(k, cdb, buf, sizeof buf);
    if (rc == 0) {
        hdr->cdth_trk0 = buf[2];
        hdr->cdth_trk1 = buf[3];
    }
    return rc;
}

/* sr_read_tocentry: always MSF, the first descriptor the drive returns. */
int fd_read_tocentry(struct fd_call* k, struct cdrom_tocentry* e)
{
    uint8_t cdb[12] = {0x43, 0x02, 0, 0, 0, 0, e->cdte_track, 0, 12}, buf[12] = {0};
    int rc = fd_sr_command(k, cdb, buf, sizeof buf);
    if (rc == 0) {
        e->cdte_ctrl = buf[5] & 0x0f;
        e->cdte_adr = buf[5] >> 4;
        e->cdte_datamode = (e->cdte_ctrl & 0x04) ? 1 : 0;
        e->cdte_addr.msf.minute = buf[9];
        e->cdte_addr.msf.second = buf[10];
        e->cdte_addr.msf.frame = buf[11];
        e->cdte_format = CDROM_MSF;
    }
    return rc;
}

/* cdrom.c's sanitize_format: MSF from the drive into what the caller asked for. */
void fd_to_format(union cdrom_addr* addr, uint8_t* format, uint8_t wanted)
{
    if (*format == CDROM_MSF && wanted == CDROM_LBA) {
        addr->lba = (int)addr->msf.frame + 75 * (addr->msf.second - 2 + 60 * addr->msf.minute);
        *format = CDROM_LBA;
    }
}

int fd_disc_status(struct fd_call* k)
{
    struct cdrom_tochdr hdr;
    int audio = 0, data = 0, rc = fd_read_tochdr(k, &hdr);
    if (rc)
        return rc == -ENOMEDIUM ? CDS_NO_DISC : CDS_NO_INFO;
    for (int i = hdr.cdth_trk0; i <= hdr.cdth_trk1; ++i) {
        struct cdrom_tocentry e = {.cdte_track = (uint8_t)i, .cdte_format = CDROM_MSF};
        if (fd_read_tocentry(k, &e))
            return CDS_NO_INFO;
        if (e.cdte_ctrl & CDROM_DATA_TRACK)
            ++data;
        else
            ++audio;
    }
    if (audio)
        return data ? CDS_MIXED : CDS_AUDIO;
    return data ? CDS_DATA_1 : CDS_NO_INFO;
}

int fd_tray_move(struct fd_call* k, int eject)
{
    uint8_t cdb[12] = {0x1b, 0, 0, 0, (uint8_t)(eject ? 0x02 : 0x03)};
    return fd_sr_command(k, cdb, NULL, 0);
}
