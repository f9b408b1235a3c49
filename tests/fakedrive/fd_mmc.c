// SPDX-License-Identifier: GPL-3.0-or-later
/* The drive itself: the MMC commands it understands, as a CD-ROM drive with a tray would answer
 * them. Everything reaches the drive through here, SG_IO and CDROM_SEND_PACKET directly and the
 * kernel's own ioctls as the commands sr would send for them.
 *
 * A command runs with the state's mutex held, except for the part that takes time: a read copies
 * its sectors and waits out the drive's speed after letting go of it.
 */
#define _GNU_SOURCE

#include "fd_mmc.h"

#include "fakedrive_control.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

void mmc_put_addr(uint8_t* p, int32_t lsn, int msf)
{
    if (!msf) {
        put32(p, (uint32_t)lsn);
        return;
    }
    int32_t frames = lsn + 150;
    if (frames < 0)
        frames = 0;
    p[0] = 0;
    p[1] = (uint8_t)(frames / (60 * 75));
    p[2] = (uint8_t)(frames / 75 % 60);
    p[3] = (uint8_t)(frames % 75);
}

static int32_t msf_lsn(const uint8_t* p)
{
    return (p[0] * 60 + p[1]) * 75 + p[2] - 150;
}

void mmc_sense(struct mmc_ctx* c, int key, int asc, int ascq)
{
    struct fd_cmd* cmd = c->cmd;
    memset(cmd->sense, 0, sizeof cmd->sense);
    cmd->status = 2; /* CHECK CONDITION */
    cmd->sense[0] = 0x70;
    cmd->sense[2] = (uint8_t)key;
    cmd->sense[7] = FD_SENSE_LEN - 8;
    cmd->sense[12] = (uint8_t)asc;
    cmd->sense[13] = (uint8_t)ascq;
}

void mmc_reply(struct mmc_ctx* c, const uint8_t* data, uint32_t len, uint32_t alloc)
{
    struct fd_cmd* cmd = c->cmd;
    uint32_t n = len < alloc ? len : alloc;
    if (n > cmd->buf_len)
        n = cmd->buf_len;
    if (n && cmd->buf)
        memcpy(cmd->buf, data, n);
    cmd->transferred = n;
}

void mmc_arg(struct mmc_ctx* c, const char* fmt, ...)
{
    size_t used = strlen(c->cmd->args);
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(c->cmd->args + used, sizeof c->cmd->args - used, fmt, ap);
    va_end(ap);
}

int mmc_not_ready(struct mmc_ctx* c)
{
    if (c->st->tray_open) {
        mmc_sense(c, 2, 0x3a, 0x02); /* medium not present, tray open */
        return 1;
    }
    if (!c->img || !c->has_toc) {
        mmc_sense(c, 2, 0x3a, 0x01); /* medium not present, tray closed */
        return 1;
    }
    if (fakedrive_now_ns() < c->st->ready_at_ns) {
        mmc_sense(c, 2, 0x04, 0x01); /* becoming ready */
        return 1;
    }
    return 0;
}

int mmc_track_of(const struct fd_toc* toc, int32_t lsn)
{
    int t = -1;
    for (int i = 0; i < toc->count; ++i) {
        if (toc->start[i] <= lsn)
            t = i;
    }
    return t;
}

uint8_t mmc_track_control(const struct fd_toc* toc, int i)
{
    return (uint8_t)(0x10 | (i >= 0 && i < toc->count && toc->data[i] ? 0x04 : 0x00));
}

/* --- Everything else. --- */

static void event_status(struct mmc_ctx* c, const uint8_t* cdb)
{
    struct fakedrive_state* st = c->st;
    static const char* const names[] = {"none", "eject-request", "new-media", "media-removal"};
    uint8_t r[8] = {0};
    if (!(cdb[1] & 1)) {
        mmc_arg(c, "async");
        mmc_sense(c, 5, 0x24, 0x00); /* only polling is supported */
        return;
    }
    r[3] = 0x10; /* supported classes: media */
    if (!(cdb[4] & 0x10)) {
        mmc_arg(c, "class=0x%02x", cdb[4]);
        r[1] = 2;
        r[2] = 0x80; /* no event available */
        mmc_reply(c, r, 4, be16(cdb + 7));
        return;
    }
    uint8_t event = FAKEDRIVE_EVENT_NONE;
    if (st->event_count) {
        event = st->events[0];
        memmove(st->events, st->events + 1, FAKEDRIVE_MAX_EVENTS - 1);
        --st->event_count;
    }
    r[1] = 6;
    r[2] = 0x04; /* media class */
    r[4] = event;
    r[5] = (uint8_t)((st->tray_open ? 0x01 : 0) |
                     (fakedrive_has_disc_locked(st) && !st->tray_open ? 0x02 : 0));
    mmc_arg(c, "event=%s tray=%s media=%d", event < 4 ? names[event] : "other",
            st->tray_open ? "open" : "closed", (r[5] & 2) ? 1 : 0);
    mmc_reply(c, r, 8, be16(cdb + 7));
}

static void inquiry(struct mmc_ctx* c, const uint8_t* cdb)
{
    uint8_t r[36] = {0x05, 0x80, 0x05, 0x32, 31};
    if (cdb[1] & 1) {
        mmc_sense(c, 5, 0x24, 0x00);
        return;
    }
    memcpy(r + 8, "ZELTRIX FAKEDRIVE CD-ROM1.0 ", 28);
    mmc_reply(c, r, sizeof r, be16(cdb + 3));
}

static void mode_sense(struct mmc_ctx* c, const uint8_t* cdb, int ten)
{
    struct fakedrive_state* st = c->st;
    int page = cdb[2] & 0x3f;
    uint32_t alloc = ten ? be16(cdb + 7) : cdb[4];
    uint32_t head = ten ? 8 : 4, len = head;
    uint8_t r[8 + 16 + 22] = {0};
    mmc_arg(c, "page=0x%02x", page);
    if (page != 0x0e && page != 0x2a && page != 0x3f) {
        mmc_sense(c, 5, 0x24, 0x00);
        return;
    }
    if (page == 0x0e || page == 0x3f) {
        uint8_t* p = r + len;
        p[0] = 0x0e;
        p[1] = 14;
        p[2] = 0x04; /* Immed */
        p[8] = 0x01;
        p[9] = st->volume[0];
        p[10] = 0x02;
        p[11] = st->volume[1];
        p[12] = 0x04;
        p[13] = st->volume[2];
        p[14] = 0x08;
        p[15] = st->volume[3];
        len += 16;
    }
    if (page == 0x2a || page == 0x3f) {
        uint8_t* p = r + len;
        uint32_t max = st->max_speed ? st->max_speed : 48;
        uint32_t cur = st->selected_speed && st->selected_speed < max ? st->selected_speed : max;
        p[0] = 0x2a;
        p[1] = 20;
        p[2] = 0x03; /* reads CD-R and CD-RW */
        p[4] = 0x71; /* audio play, mode 2 forms 1 and 2, multi-session */
        p[5] = (uint8_t)(0x03 | (st->c2_pointers ? 0x10 : 0)); /* CD-DA, accurate, C2 */
        p[6] = (uint8_t)(0x20 | 0x08 | 0x01 | (st->door_locked ? 0x02 : 0)); /* tray, eject, lock */
        p[7] = 0x03; /* separate volume and mute per channel */
        put16(p + 8, max * 176);
        put16(p + 10, 256);
        put16(p + 12, 2048);
        put16(p + 14, cur * 176);
        len += 22;
    }
    if (ten)
        put16(r, len - 2);
    else
        r[0] = (uint8_t)(len - 1);
    mmc_reply(c, r, len, alloc);
}

static void mode_select(struct mmc_ctx* c, const uint8_t* cdb, int ten)
{
    struct fd_cmd* cmd = c->cmd;
    uint32_t len = ten ? be16(cdb + 7) : cdb[4];
    uint32_t head = ten ? 8 : 4;
    if (len > cmd->buf_len)
        len = cmd->buf_len;
    if (cmd->buf && len >= head + 16) {
        uint32_t bd = ten ? be16(cmd->buf + 6) : cmd->buf[3];
        const uint8_t* p = cmd->buf + head + bd;
        if (head + bd + 16 <= len && (p[0] & 0x3f) == 0x0e) {
            for (int i = 0; i < 4; ++i)
                c->st->volume[i] = p[9 + 2 * i];
            mmc_arg(c, "page=0x0e");
        }
    }
}

static void start_stop(struct mmc_ctx* c, const uint8_t* cdb)
{
    struct fakedrive_state* st = c->st;
    int loej = cdb[4] & 2, start = cdb[4] & 1;
    mmc_arg(c, loej ? (start ? "load" : "eject") : (start ? "start" : "stop"));
    if (loej && !start) {
        if (st->door_locked) {
            mmc_sense(c, 5, 0x53, 0x02); /* medium removal prevented */
            return;
        }
        fakedrive_open_tray_locked(st);
    } else if (loej) {
        if (st->cannot_load) {
            mmc_sense(c, 5, 0x24, 0x00); /* invalid field in CDB: no loading mechanism */
            return;
        }
        fakedrive_close_tray_locked(st);
    } else if (!mmc_not_ready(c) && !start) {
        if (st->play_state != FAKEDRIVE_PLAY_COMPLETED)
            fakedrive_stop_play_locked(st);
    }
}

static uint32_t speed_of(uint32_t kbps)
{
    return kbps < 176 ? 1 : kbps / 176;
}

static void set_speed(struct mmc_ctx* c, const uint8_t* cdb)
{
    uint32_t kbps = be16(cdb + 2);
    mmc_arg(c, "kbps=%u", kbps);
    if (c->st->refuse_cd_speed_asc) {
        mmc_sense(c, 5, c->st->refuse_cd_speed_asc, 0x00);
        return;
    }
    c->st->selected_speed = kbps == 0xffff ? 0 : speed_of(kbps);
}

/* SET STREAMING with a performance descriptor: the read speed is its read size over its read
 * time; "restore drive defaults" (RDD) gives the drive its own speed back. */
static void set_streaming(struct mmc_ctx* c, const uint8_t* cdb)
{
    struct fd_cmd* cmd = c->cmd;
    const uint8_t* d = cmd->buf;
    uint32_t len = be16(cdb + 9);
    if (cdb[8] != 0) {
        mmc_arg(c, "type=%u", cdb[8]);
        mmc_sense(c, 5, 0x24, 0x00); /* only performance descriptors */
        return;
    }
    if (!cmd->data_out || !d || len < 28 || cmd->buf_len < 28) {
        mmc_sense(c, 5, 0x1a, 0x00); /* parameter list length error */
        return;
    }
    if (d[0] & 0x04) {
        mmc_arg(c, "rdd");
        c->st->selected_speed = 0;
        return;
    }
    uint32_t size = be32(d + 12), time = be32(d + 16);
    if (time == 0) {
        mmc_sense(c, 5, 0x26, 0x00); /* invalid field in parameter list */
        return;
    }
    uint32_t kbps = (uint32_t)((uint64_t)size * 1000 / time);
    mmc_arg(c, "kbps=%u end=%u", kbps, be32(d + 8));
    c->st->selected_speed = speed_of(kbps);
}

static void read_capacity(struct mmc_ctx* c)
{
    uint8_t r[8];
    if (mmc_not_ready(c))
        return;
    put32(r, (uint32_t)(c->toc.leadout - 1));
    put32(r + 4, 2048);
    mmc_reply(c, r, 8, 8);
}

static void disc_information(struct mmc_ctx* c, const uint8_t* cdb)
{
    uint8_t r[34] = {0};
    int last = c->toc.first + c->toc.count - 1;
    if (mmc_not_ready(c))
        return;
    put16(r, 32);
    r[2] = 0x0e; /* last session complete, disc finalized */
    r[3] = (uint8_t)c->toc.first;
    r[4] = (uint8_t)(c->toc.session2 ? 2 : 1);        /* sessions */
    r[5] = (uint8_t)(c->toc.first + c->toc.session2); /* first track of the last session */
    r[6] = (uint8_t)last;
    memset(r + 16, 0xff, 8);
    mmc_reply(c, r, sizeof r, be16(cdb + 7));
}

static void configuration(struct mmc_ctx* c, const uint8_t* cdb)
{
    int present = fakedrive_has_disc_locked(c->st) && !c->st->tray_open && c->img;
    uint32_t from = be16(cdb + 2), len = 8;
    uint8_t r[64] = {0};
    static const uint8_t features[][12] = {
        {0x00, 0x00, 0x03, 0x04, 0x00, 0x08, 0x00, 0x00}, /* profile list: CD-ROM */
        {0x00, 0x01, 0x0b, 0x08, 0x00, 0x00, 0x00, 0x02, 0x01, 0x00, 0x00, 0x00}, /* core, ATAPI */
        {0x00, 0x03, 0x03, 0x04, 0x29, 0x00, 0x00, 0x00}, /* removable medium: tray, eject, lock */
        {0x00, 0x1e, 0x08, 0x00},                         /* CD read */
    };
    static const uint8_t sizes[] = {8, 12, 8, 4};
    for (size_t i = 0; i < sizeof sizes; ++i) {
        uint32_t code = be16(features[i]);
        if (code < from || ((cdb[1] & 3) == 2 && code != from))
            continue;
        memcpy(r + len, features[i], sizes[i]);
        if (code == 0x0000)
            r[len + 6] = present ? 0x01 : 0x00; /* current */
        if (code == 0x001e)
            r[len + 2] = present ? 0x09 : 0x08;
        len += sizes[i];
    }
    put32(r, len - 4);
    put16(r + 6, present ? 0x0008 : 0x0000);
    mmc_reply(c, r, len, be16(cdb + 7));
}

static void request_sense(struct mmc_ctx* c, const uint8_t* cdb)
{
    struct fd_cmd* cmd = c->cmd;
    uint8_t r[FD_SENSE_LEN] = {0x70, 0, 0, 0, 0, 0, 0, FD_SENSE_LEN - 8};
    if (mmc_not_ready(c)) {
        memcpy(r, cmd->sense, FD_SENSE_LEN);
        cmd->status = 0;
        memset(cmd->sense, 0, sizeof cmd->sense);
    }
    mmc_reply(c, r, sizeof r, cdb[4]);
}

static void dispatch(struct mmc_ctx* c)
{
    const uint8_t* cdb = c->cmd->cdb;
    switch (cdb[0]) {
    case 0x00:
        mmc_not_ready(c);
        break;
    case 0x03:
        request_sense(c, cdb);
        break;
    case 0x12:
        inquiry(c, cdb);
        break;
    case 0x15:
    case 0x55:
        mode_select(c, cdb, cdb[0] == 0x55);
        break;
    case 0x1a:
    case 0x5a:
        mode_sense(c, cdb, cdb[0] == 0x5a);
        break;
    case 0x1b:
        start_stop(c, cdb);
        break;
    case 0x1e:
        c->st->door_locked = (cdb[4] & 3) != 0;
        mmc_arg(c, "prevent=%d", c->st->door_locked);
        break;
    case 0x25:
        read_capacity(c);
        break;
    case 0x28:
        mmc_plan_read(c, (int32_t)be32(cdb + 2), be16(cdb + 7), 2, 0x10, 0);
        break;
    case 0x42:
        mmc_read_subchannel(c, cdb);
        break;
    case 0x43:
        mmc_read_toc(c, cdb);
        break;
    case 0x45:
        mmc_play(c, (int32_t)be32(cdb + 2), (int32_t)(be32(cdb + 2) + be16(cdb + 7)),
                 be32(cdb + 2) == 0xffffffffu);
        break;
    case 0x46:
        configuration(c, cdb);
        break;
    case 0x47:
        mmc_play(c, msf_lsn(cdb + 3), msf_lsn(cdb + 6), be24(cdb + 3) == 0xffffff);
        break;
    case 0x4a:
        event_status(c, cdb);
        break;
    case 0x4b:
        mmc_pause_resume(c, cdb[8] & 1);
        break;
    case 0x51:
        disc_information(c, cdb);
        break;
    case 0xa5:
        mmc_play(c, (int32_t)be32(cdb + 2), (int32_t)(be32(cdb + 2) + be32(cdb + 6)),
                 be32(cdb + 2) == 0xffffffffu);
        break;
    case 0xb6:
        set_streaming(c, cdb);
        break;
    case 0xb9:
        mmc_plan_read(c, msf_lsn(cdb + 3), (uint32_t)(msf_lsn(cdb + 6) - msf_lsn(cdb + 3)),
                      (cdb[1] >> 2) & 7, cdb[9], cdb[10]);
        break;
    case 0xbb:
        set_speed(c, cdb);
        break;
    case 0xbe:
        mmc_plan_read(c, (int32_t)be32(cdb + 2), be24(cdb + 6), (cdb[1] >> 2) & 7, cdb[9], cdb[10]);
        break;
    default:
        mmc_sense(c, 5, 0x20, 0x00); /* invalid command operation code */
    }
}

/* Commands a pending UNIT ATTENTION does not stop. */
static int passes_unit_attention(uint8_t opcode)
{
    return opcode == 0x03 || opcode == 0x12 || opcode == 0x46 || opcode == 0x4a;
}

static void sleep_until(int64_t deadline_ns)
{
    struct timespec ts = {(time_t)(deadline_ns / 1000000000), (long)(deadline_ns % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, NULL) == EINTR) {
    }
}

void fd_mmc_run(struct fd_drive* drv, struct fd_cmd* cmd)
{
    struct fakedrive_state* st = drv->st;
    struct mmc_ctx c;
    int64_t start = fakedrive_now_ns();
    int have = 0;
    uint32_t have_serial = 0;
    char cue[FAKEDRIVE_CUE_MAX];

    /* Whatever the command, it waits for the read the drive is busy with. */
    int64_t busy = __atomic_load_n(&st->busy_until_ns, __ATOMIC_ACQUIRE);
    if (busy > start)
        sleep_until(busy);

    memset(&c, 0, sizeof c);
    c.drv = drv;
    c.st = st;
    c.cmd = cmd;
    cmd->opcode = cmd->cdb[0];
    cmd->status = 0;
    cmd->transferred = 0;
    cmd->args[0] = '\0';
    memset(cmd->sense, 0, sizeof cmd->sense);

    /* The image is loaded (or found loaded) without the mutex, then checked still current. */
    for (;;) {
        if (fakedrive_lock(st) != 0) {
            mmc_sense(&c, 4, 0x44, 0x00);
            fd_image_release(drv, c.img);
            return;
        }
        if (have && have_serial == st->disc_serial)
            break;
        have_serial = st->disc_serial;
        memcpy(cue, st->cue, sizeof cue);
        fakedrive_unlock(st);
        fd_image_release(drv, c.img);
        c.img = fd_image_acquire(drv, have_serial, cue);
        have = 1;
    }

    if (st->toc.active) {
        c.toc.first = st->toc.first_track;
        c.toc.count = st->toc.track_count;
        memcpy(c.toc.start, st->toc.start, sizeof c.toc.start);
        memcpy(c.toc.data, st->toc.data, sizeof c.toc.data);
        c.toc.leadout = st->toc.leadout;
        c.has_toc = c.img != NULL;
    } else if (c.img) {
        fd_image_toc(c.img, &c.toc);
        c.has_toc = 1;
    }

    if (st->unit_attention_asc && !passes_unit_attention(cmd->cdb[0])) {
        mmc_sense(&c, 6, st->unit_attention_asc, st->unit_attention_ascq);
        st->unit_attention_asc = st->unit_attention_ascq = 0;
    } else {
        dispatch(&c);
    }
    fakedrive_unlock(st);

    if (c.reading)
        mmc_deliver(&c);
    if (c.done_ns)
        sleep_until(c.done_ns);
    fd_image_release(drv, c.img);
}

void fd_sense_text(const uint8_t* s, char* out, size_t len)
{
    snprintf(out, len, "%X/%02X/%02X", s[2] & 0x0f, s[12], s[13]);
}

const char* fd_mmc_name(uint8_t opcode)
{
    static __thread char other[16];
    switch (opcode) {
    case 0x00:
        return "TEST_UNIT_READY";
    case 0x03:
        return "REQUEST_SENSE";
    case 0x12:
        return "INQUIRY";
    case 0x15:
        return "MODE_SELECT_6";
    case 0x1a:
        return "MODE_SENSE_6";
    case 0x1b:
        return "START_STOP_UNIT";
    case 0x1e:
        return "PREVENT_ALLOW";
    case 0x25:
        return "READ_CAPACITY";
    case 0x28:
        return "READ_10";
    case 0x42:
        return "READ_SUBCHANNEL";
    case 0x43:
        return "READ_TOC";
    case 0x45:
        return "PLAY_AUDIO_10";
    case 0x46:
        return "GET_CONFIGURATION";
    case 0x47:
        return "PLAY_AUDIO_MSF";
    case 0x4a:
        return "GET_EVENT_STATUS";
    case 0x4b:
        return "PAUSE_RESUME";
    case 0x51:
        return "READ_DISC_INFO";
    case 0x55:
        return "MODE_SELECT_10";
    case 0x5a:
        return "MODE_SENSE_10";
    case 0xa5:
        return "PLAY_AUDIO_12";
    case 0xb6:
        return "SET_STREAMING";
    case 0xb9:
        return "READ_CD_MSF";
    case 0xbb:
        return "SET_CD_SPEED";
    case 0xbe:
        return "READ_CD";
    }
    snprintf(other, sizeof other, "OPCODE_%02X", opcode);
    return other;
}
