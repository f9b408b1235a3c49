// SPDX-License-Identifier: GPL-3.0-or-later
/* The pieces of the drive's command set (fd_mmc.c, fd_media.c) share these. */
#ifndef ZELTRIX_FD_MMC_H
#define ZELTRIX_FD_MMC_H

#include "fd_internal.h"

#define SECTOR 2352

struct mmc_ctx
{
    struct fd_drive* drv;
    struct fakedrive_state* st;
    struct fd_cmd* cmd;
    struct fd_image* img;
    struct fd_toc toc;
    int has_toc;
    /* A read to carry out once the mutex is released. */
    int reading;
    int32_t lsn;
    uint32_t count;
    uint8_t flags;   /* READ CD byte 9; 0x10 alone for READ(10) */
    uint8_t sub;     /* READ CD byte 10 */
    int64_t done_ns; /* when the drive has finished it */
};

static inline uint32_t be16(const uint8_t* p)
{
    return (uint32_t)p[0] << 8 | p[1];
}
static inline uint32_t be24(const uint8_t* p)
{
    return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
}
static inline uint32_t be32(const uint8_t* p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}
static inline void put16(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
}
static inline void put32(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

void mmc_sense(struct mmc_ctx* c, int key, int asc, int ascq);
/* Hands `len` bytes of reply to the host, no more than it allowed. */
void mmc_reply(struct mmc_ctx* c, const uint8_t* data, uint32_t len, uint32_t alloc);
/* Adds to the arguments the log shows. */
void mmc_arg(struct mmc_ctx* c, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
/* 0 when a disc is in and spun up; otherwise NOT READY with the reason. */
int mmc_not_ready(struct mmc_ctx* c);
/* An address as READ TOC and READ SUB-CHANNEL give it: MSF counts the 150-frame lead-in gap. */
void mmc_put_addr(uint8_t* p, int32_t lsn, int msf);
/* The track an LSN lies in (index into toc.start), or -1 before the first. */
int mmc_track_of(const struct fd_toc* toc, int32_t lsn);
uint8_t mmc_track_control(const struct fd_toc* toc, int i);

/* fd_media.c: reading, playing and the tables of contents. */
void mmc_plan_read(struct mmc_ctx* c, int32_t lsn, uint32_t count, int type, uint8_t flags,
                   uint8_t sub);
void mmc_deliver(struct mmc_ctx* c);
void mmc_play(struct mmc_ctx* c, int32_t from, int32_t to, int from_current);
void mmc_pause_resume(struct mmc_ctx* c, int resume);
void mmc_read_subchannel(struct mmc_ctx* c, const uint8_t* cdb);
void mmc_read_toc(struct mmc_ctx* c, const uint8_t* cdb);

#endif
