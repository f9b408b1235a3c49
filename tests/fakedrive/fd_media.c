// SPDX-License-Identifier: GPL-3.0-or-later
/* The drive's medium: reading sectors, playing them through its own output, and the tables of
 * contents that say where they are.
 */
#define _GNU_SOURCE

#include "fakedrive_control.h"
#include "fd_mmc.h"

#include <stdlib.h>
#include <string.h>

/* A track's pregap has the track's sector type: track 1's from LSN 0, a second session's first
 * track's from the end of the session gap. */
static int sector_is_data(const struct fd_toc* toc, int32_t lsn)
{
    int t = mmc_track_of(toc, lsn);
    if (t < 0)
        t = 0;
    if (toc->session2 && lsn >= toc->gap_to)
        t = t > toc->session2 ? t : toc->session2;
    return toc->count > 0 && toc->data[t];
}

/* Whether [lsn, lsn + count) touches the lead-out and lead-in between two sessions. */
static int in_session_gap(const struct fd_toc* toc, int32_t lsn, uint32_t count)
{
    return toc->session2 && lsn < toc->gap_to && (int64_t)lsn + count > toc->gap_from;
}

static uint32_t sector_bytes(uint8_t flags, uint8_t sub, int data)
{
    uint32_t n = 0;
    if (!data) {
        n = (flags & 0xf8) ? SECTOR : 0;
    } else {
        n += (flags & 0x80) ? 12 : 0;
        n += (flags & 0x20) ? 4 : 0;
        n += (flags & 0x10) ? 2048 : 0;
        n += (flags & 0x08) ? 288 : 0;
    }
    n += ((flags >> 1) & 3) == 1 ? 294 : ((flags >> 1) & 3) == 2 ? 296 : 0;
    n += (sub & 7) == 2 ? 16 : (sub & 7) ? 96 : 0;
    return n;
}

/* Checks a read of `count` sectors from `lsn` and, if the drive would deliver it, plans it. */
void mmc_plan_read(struct mmc_ctx* c, int32_t lsn, uint32_t count, int type, uint8_t flags,
                   uint8_t sub)
{
    struct fakedrive_state* st = c->st;
    mmc_arg(c, "lsn=%d n=%u", lsn, count);
    if (mmc_not_ready(c))
        return;
    if (count == 0)
        return;
    if (lsn < 0 || (int64_t)lsn + count > c->toc.leadout || c->toc.count == 0 ||
        in_session_gap(&c->toc, lsn, count)) {
        mmc_sense(c, 5, 0x21, 0x00); /* logical block address out of range */
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        int data = sector_is_data(&c->toc, lsn + (int32_t)i);
        if ((type == 1 && data) || (type >= 2 && !data)) {
            mmc_sense(c, 5, 0x64, 0x00); /* illegal mode for this track */
            return;
        }
    }
    if (((flags >> 1) & 3) && !st->c2_pointers) {
        mmc_sense(c, 5, 0x24, 0x00); /* invalid field in CDB: no C2 pointers here */
        return;
    }
    /* One command at a time, as an ATAPI or USB drive: this read starts when the last ends. */
    uint32_t max = st->max_speed, sel = st->selected_speed;
    uint32_t speed = sel && sel < max ? sel : max;
    int64_t begin = fakedrive_now_ns(), takes = (int64_t)st->read_delay_ms * 1000000;
    if (speed)
        takes += (int64_t)count * 1000000000 / (75 * (int64_t)speed);
    if (st->busy_until_ns > begin)
        begin = st->busy_until_ns;
    int32_t first_bad = -1;
    for (uint32_t i = 0; i < st->bad_count && i < FAKEDRIVE_MAX_BAD_RANGES; ++i) {
        int32_t from = st->bad[i].from > lsn ? st->bad[i].from : lsn;
        int32_t to =
            st->bad[i].to < lsn + (int32_t)count - 1 ? st->bad[i].to : lsn + (int32_t)count - 1;
        if (from <= to && (first_bad < 0 || from < first_bad))
            first_bad = from;
    }
    /* A drive stops at the first bad sector and retries it for fail_ms before it gives up. */
    if (first_bad >= 0 && st->fail_ms) {
        takes = (int64_t)st->read_delay_ms * 1000000 + (int64_t)st->fail_ms * 1000000;
        if (speed)
            takes += (int64_t)(first_bad - lsn) * 1000000000 / (75 * (int64_t)speed);
    }
    uint32_t limit = c->cmd->timeout_ms;
    if (first_bad >= 0 && limit && takes > (int64_t)limit * 1000000) {
        /* The host's limit runs out first: the kernel aborts the command and resets the drive,
         * which ends its retries and reports the reset once. */
        c->done_ns = begin + (int64_t)limit * 1000000;
        st->busy_until_ns = c->done_ns;
        c->cmd->timed_out = 1;
        st->unit_attention_asc = 0x29;
        st->unit_attention_ascq = 0x00;
        mmc_arg(c, " timed-out");
        return;
    }
    c->done_ns = begin + takes;
    st->busy_until_ns = c->done_ns;
    if (first_bad >= 0) {
        mmc_sense(c, 3, 0x11, 0x05); /* L-EC uncorrectable error */
        c->cmd->sense[0] |= 0x80;
        put32(c->cmd->sense + 3, (uint32_t)first_bad);
        return;
    }
    c->reading = 1;
    c->lsn = lsn;
    c->count = count;
    c->flags = flags;
    c->sub = sub;
}

/* Makes the wrong bytes of an audio sector wrong, and where the drive flags them and the host
 * asked for C2 pointers, fills `c2` (294 bytes, a bit per byte, most significant bit first; a
 * 296-byte request adds the block's OR of them and a pad byte). */
static void spoil(struct mmc_ctx* c, int32_t lsn, uint8_t* sector, uint8_t* c2)
{
    struct fakedrive_state* st = c->st;
    int c2_bytes = ((c->flags >> 1) & 3) == 1 ? 294 : ((c->flags >> 1) & 3) == 2 ? 296 : 0;
    if (c2_bytes)
        memset(c2, 0, (size_t)c2_bytes);
    for (uint32_t w = 0; w < st->wrong_count && w < FAKEDRIVE_MAX_WRONG_RANGES; ++w) {
        const struct fakedrive_wrong* range = &st->wrong[w];
        if (lsn < range->from || lsn > range->to)
            continue;
        for (uint32_t b = range->offset; b < (uint32_t)range->offset + range->length && b < SECTOR;
             ++b) {
            sector[b] ^= 0xa5; /* far from what was there: a click if it reached a speaker */
            if (c2_bytes && range->flagged) {
                c2[b / 8] |= (uint8_t)(0x80 >> (b % 8));
                if (c2_bytes == 296)
                    c2[294] = 1;
            }
        }
    }
}

/* Copies the planned sectors out of the image, as the command's flags shape them. */
void mmc_deliver(struct mmc_ctx* c)
{
    struct fd_cmd* cmd = c->cmd;
    uint8_t* raw = malloc((size_t)c->count * SECTOR);
    uint32_t out = 0;
    if (!raw) {
        mmc_sense(c, 4, 0x44, 0x00);
        return;
    }
    fd_image_read(c->img, c->lsn, c->count, raw);
    for (uint32_t i = 0; i < c->count; ++i) {
        const uint8_t* s = raw + (size_t)i * SECTOR;
        int data = sector_is_data(&c->toc, c->lsn + (int32_t)i);
        uint8_t piece[SECTOR + 296 + 96];
        uint32_t n = 0;
        if (!data) {
            if (c->flags & 0xf8) {
                memcpy(piece, s, SECTOR);
                n = SECTOR;
                spoil(c, c->lsn + (int32_t)i, piece, piece + SECTOR);
            }
        } else {
            static const struct
            {
                uint8_t flag;
                uint16_t from, len;
            } parts[] = {{0x80, 0, 12}, {0x20, 12, 4}, {0x10, 16, 2048}, {0x08, 2064, 288}};
            for (size_t k = 0; k < sizeof parts / sizeof parts[0]; ++k) {
                if (c->flags & parts[k].flag) {
                    memcpy(piece + n, s + parts[k].from, parts[k].len);
                    n += parts[k].len;
                }
            }
        }
        uint32_t extra = sector_bytes(c->flags, c->sub, data) - n;
        /* An audio sector's C2 pointers are filled in already. */
        uint32_t filled = !data && (c->flags & 0xf8) ? (((c->flags >> 1) & 3) == 1   ? 294
                                                        : ((c->flags >> 1) & 3) == 2 ? 296
                                                                                     : 0)
                                                     : 0;
        memset(piece + n + filled, 0, extra - filled);
        n += extra;
        if (out + n > cmd->buf_len)
            n = cmd->buf_len - out;
        memcpy(cmd->buf + out, piece, n);
        out += n;
        if (out == cmd->buf_len)
            break;
    }
    cmd->transferred = out;
    free(raw);
}

/* --- Analog playback. --- */

void mmc_play(struct mmc_ctx* c, int32_t from, int32_t to, int from_current)
{
    struct fakedrive_state* st = c->st;
    if (mmc_not_ready(c))
        return;
    if (from_current)
        from = fakedrive_play_position_locked(st);
    mmc_arg(c, "from=%d to=%d", from, to);
    if (from == to)
        return;
    if (from > to) {
        mmc_sense(c, 5, 0x24, 0x00); /* invalid field in CDB */
        return;
    }
    if (c->toc.count == 0 || from < c->toc.start[0] || to > c->toc.leadout) {
        mmc_sense(c, 5, 0x21, 0x00);
        return;
    }
    if (sector_is_data(&c->toc, from)) {
        mmc_sense(c, 5, 0x64, 0x00);
        return;
    }
    st->play_state = FAKEDRIVE_PLAY_PLAYING;
    st->play_position = from;
    st->play_end = to;
    st->play_since_ns = fakedrive_now_ns();
}

void mmc_pause_resume(struct mmc_ctx* c, int resume)
{
    struct fakedrive_state* st = c->st;
    mmc_arg(c, resume ? "resume" : "pause");
    if (mmc_not_ready(c))
        return;
    int32_t pos = fakedrive_play_position_locked(st);
    if (st->play_state == FAKEDRIVE_PLAY_STOPPED || st->play_state == FAKEDRIVE_PLAY_COMPLETED) {
        mmc_sense(c, 5, 0x2c, 0x00); /* command sequence error */
        return;
    }
    if (resume && st->play_state == FAKEDRIVE_PLAY_PAUSED) {
        st->play_state = FAKEDRIVE_PLAY_PLAYING;
        st->play_since_ns = fakedrive_now_ns();
    } else if (!resume && st->play_state == FAKEDRIVE_PLAY_PLAYING) {
        st->play_state = FAKEDRIVE_PLAY_PAUSED;
        st->play_position = pos;
    }
}

void mmc_read_subchannel(struct mmc_ctx* c, const uint8_t* cdb)
{
    struct fakedrive_state* st = c->st;
    int msf = cdb[1] & 2, subq = cdb[2] & 0x40, format = cdb[3];
    uint8_t r[24] = {0};
    uint32_t len = 4;
    mmc_arg(c, "format=%d msf=%d", format, msf ? 1 : 0);
    if (mmc_not_ready(c))
        return;
    int32_t pos = fakedrive_play_position_locked(st);
    switch (st->play_state) {
    case FAKEDRIVE_PLAY_PLAYING:
        r[1] = 0x11;
        break;
    case FAKEDRIVE_PLAY_PAUSED:
        r[1] = 0x12;
        break;
    case FAKEDRIVE_PLAY_COMPLETED:
        r[1] = 0x13;
        st->play_state = FAKEDRIVE_PLAY_STOPPED; /* said once */
        break;
    default:
        r[1] = 0x15;
    }
    if (subq) {
        int t = mmc_track_of(&c->toc, pos);
        if (format == 1) {
            r[4] = 0x01;
            r[5] = mmc_track_control(&c->toc, t < 0 ? 0 : t);
            r[6] = (uint8_t)(c->toc.first + (t < 0 ? 0 : t));
            r[7] = t < 0 ? 0 : 1;
            mmc_put_addr(r + 8, pos, msf);
            mmc_put_addr(r + 12,
                         pos - (t < 0 ? c->toc.start[0] : c->toc.start[t]) - (msf ? 150 : 0), msf);
            len = 16;
        } else if (format == 2 || format == 3) {
            r[4] = (uint8_t)format; /* MCVal/TCVal clear: the disc has none */
            if (format == 3) {
                r[5] = mmc_track_control(&c->toc, cdb[6] - c->toc.first);
                r[6] = cdb[6];
            }
            len = 24;
        } else {
            mmc_sense(c, 5, 0x24, 0x00);
            return;
        }
    }
    put16(r + 2, len - 4);
    mmc_reply(c, r, len, be16(cdb + 7));
}

/* --- Tables of contents. --- */

void mmc_read_toc(struct mmc_ctx* c, const uint8_t* cdb)
{
    const struct fd_toc* toc = &c->toc;
    int msf = cdb[1] & 2, format = cdb[2] & 0x0f, track = cdb[6];
    uint32_t alloc = be16(cdb + 7);
    int last = toc->first + toc->count - 1;
    if (format == 0 && (cdb[9] >> 6))
        format = cdb[9] >> 6; /* the older place for it */
    mmc_arg(c, "format=%d track=%d msf=%d", format, track, msf ? 1 : 0);
    if (mmc_not_ready(c))
        return;

    if (format == 5) {
        size_t n;
        const uint8_t* packs = fd_image_cdtext(c->img, &n);
        uint8_t* r = malloc(4 + n);
        if (!r) {
            mmc_sense(c, 4, 0x44, 0x00);
            return;
        }
        put16(r, (uint32_t)(n + 2));
        r[2] = r[3] = 0;
        if (n)
            memcpy(r + 4, packs, n);
        mmc_reply(c, r, (uint32_t)(4 + n), alloc);
        free(r);
        return;
    }

    uint8_t r[4 + 11 * (FAKEDRIVE_MAX_TRACKS + 6)] = {0};
    uint32_t len = 4;
    if (format == 0) {
        if (track > last && track != 0xaa) {
            mmc_sense(c, 5, 0x24, 0x00);
            return;
        }
        r[2] = (uint8_t)toc->first;
        r[3] = (uint8_t)last;
        for (int i = 0; i < toc->count && track != 0xaa; ++i) {
            if (toc->first + i < track)
                continue;
            r[len + 1] = mmc_track_control(toc, i);
            r[len + 2] = (uint8_t)(toc->first + i);
            mmc_put_addr(r + len + 4, toc->start[i], msf);
            len += 8;
        }
        r[len + 1] = 0x10;
        r[len + 2] = 0xaa;
        mmc_put_addr(r + len + 4, toc->leadout, msf);
        len += 8;
    } else if (format == 1) {
        /* The sessions, and the first track of the last one. */
        int last_first = toc->session2;
        r[2] = 1;
        r[3] = (uint8_t)(toc->session2 ? 2 : 1);
        r[len + 1] = mmc_track_control(toc, last_first);
        r[len + 2] = (uint8_t)(toc->first + last_first);
        mmc_put_addr(r + len + 4, toc->count ? toc->start[last_first] : 0, msf);
        len += 8;
    } else if (format == 2) {
        /* Each session: its first track (A0), last track (A1) and lead-out (A2), then its
         * tracks. */
        int sessions = toc->session2 ? 2 : 1;
        r[2] = 1;
        r[3] = (uint8_t)sessions;
        for (int session = 1; session <= sessions; ++session) {
            int from = session == 2 ? toc->session2 : 0;
            int to = session == 1 && toc->session2 ? toc->session2 : toc->count;
            int32_t leadout = session == 1 && toc->session2 ? toc->gap_from : toc->leadout;
            int any_data = 0;
            for (int i = from; i < to; ++i)
                any_data |= toc->data[i];
            const struct
            {
                uint8_t point, pmin;
            } points[3] = {{0xa0, (uint8_t)(toc->first + from)},
                           {0xa1, (uint8_t)(toc->first + to - 1)},
                           {0xa2, 0}};
            for (int i = 0; i < 3; ++i) {
                uint8_t* d = r + len;
                d[0] = (uint8_t)session;
                d[1] = (uint8_t)(0x10 | (any_data && i < 2 ? 0x04 : 0));
                d[3] = points[i].point;
                d[8] = points[i].pmin;
                if (points[i].point == 0xa2) {
                    uint8_t a[4];
                    mmc_put_addr(a, leadout, 1);
                    memcpy(d + 8, a + 1, 3);
                }
                len += 11;
            }
            for (int i = from; i < to; ++i) {
                uint8_t* d = r + len;
                uint8_t a[4];
                d[0] = (uint8_t)session;
                d[1] = mmc_track_control(toc, i);
                d[3] = (uint8_t)(toc->first + i);
                mmc_put_addr(a, toc->start[i], 1);
                memcpy(d + 8, a + 1, 3);
                len += 11;
            }
        }
    } else {
        mmc_sense(c, 5, 0x24, 0x00);
        return;
    }
    put16(r, len - 2);
    mmc_reply(c, r, len, alloc);
}
