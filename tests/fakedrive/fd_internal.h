// SPDX-License-Identifier: GPL-3.0-or-later
/* What the pieces of the preload library share. */
#ifndef ZELTRIX_FD_INTERNAL_H
#define ZELTRIX_FD_INTERNAL_H

#include "fakedrive_state.h"

#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>

#define FD_EXPORT __attribute__((visibility("default")))

struct statx;

/* The C library's functions behind the ones this library replaces. */
struct fd_real
{
    int (*open)(const char*, int, ...);
    int (*openat)(int, const char*, int, ...);
    int (*close)(int);
    int (*ioctl)(int, unsigned long, ...);
    int (*stat)(const char*, struct stat*);
    int (*lstat)(const char*, struct stat*);
    int (*fstat)(int, struct stat*);
    int (*fstatat)(int, const char*, struct stat*, int);
    int (*statx)(int, const char*, int, unsigned int, struct statx*);
    int (*xstat)(int, const char*, struct stat*);
    int (*lxstat)(int, const char*, struct stat*);
    int (*fxstat)(int, int, struct stat*);
    int (*fxstatat)(int, int, const char*, struct stat*, int);
    int (*access)(const char*, int);
    int (*faccessat)(int, const char*, int, int);
    int (*euidaccess)(const char*, int);
    char* (*realpath)(const char*, char*);
};
extern struct fd_real fd_real;
void fd_resolve_real(void);

/* One state directory as this process sees it. Never freed: descriptors keep pointing at it. */
struct fd_drive
{
    struct fd_drive* next;
    char dir[FAKEDRIVE_CUE_MAX];
    struct fakedrive_state* st;
    int log_fd;
    pthread_mutex_t image_lock; /* guards `image` */
    struct fd_image* image;     /* the loaded disc, matching image->serial */
    int failed;                 /* the disc of failed_serial could not be loaded */
    uint32_t failed_serial;
};

/* The drive named by $ZELTRIX_FAKEDRIVE_DIR, or NULL when there is none (the library is inert). */
struct fd_drive* fd_current_drive(void);

/* --- The log (fd_log.c). --- */
void fd_log(struct fd_drive* drv, int64_t start_ns, const char* command, const char* args,
            const char* result);
const char* fd_errno_name(int err);

/* --- The disc image (fd_image.c). --- */
struct fd_toc
{
    int first; /* first track number */
    int count; /* number of tracks */
    int32_t start[FAKEDRIVE_MAX_TRACKS];
    uint8_t data[FAKEDRIVE_MAX_TRACKS];
    int32_t leadout; /* the last session's */
    /* An Enhanced CD: the second session begins with track index `session2` (0: one session).
     * [gap_from, gap_to) is the first session's lead-out and the second's lead-in, which no
     * command reads; the second session's first track has its pregap after gap_to. */
    int session2;
    int32_t gap_from, gap_to;
};

struct fd_image* fd_image_load(const char* cue, uint32_t serial, char* error, size_t error_len);
void fd_image_free(struct fd_image* img);
uint32_t fd_image_serial(const struct fd_image* img);
void fd_image_toc(const struct fd_image* img, struct fd_toc* toc);
/* Reads n raw 2352-byte sectors from lsn on (silence where the image has none). */
void fd_image_read(const struct fd_image* img, int32_t lsn, uint32_t n, uint8_t* out);
/* The disc's CD-Text packs (18 bytes each), or NULL when the cue sheet names nothing. */
const uint8_t* fd_image_cdtext(const struct fd_image* img, size_t* len);

/* Takes a reference to the image of the disc now in the drive; NULL: no usable disc. */
struct fd_image* fd_image_acquire(struct fd_drive* drv, uint32_t serial, const char* cue);
void fd_image_release(struct fd_drive* drv, struct fd_image* img);

/* --- The drive's command set (fd_mmc.c). --- */
#define FD_SENSE_LEN 18

struct fd_cmd
{
    const uint8_t* cdb;
    uint8_t* buf;        /* the data to or from the drive */
    uint32_t buf_len;    /* its size: what the host allows */
    int data_out;        /* the host sends data (MODE SELECT) */
    uint32_t timeout_ms; /* the host's limit on the command; 0: none */

    /* Filled in by fd_mmc_run. */
    uint8_t opcode; /* cdb[0], kept: the CDB may not outlive the call */
    uint8_t status; /* 0: GOOD; 2: CHECK CONDITION */
    uint8_t sense[FD_SENSE_LEN];
    uint32_t transferred;
    int timed_out; /* the host's limit ran out: the kernel aborted the command and reset the drive
                    */
    char args[128];
};

void fd_mmc_run(struct fd_drive* drv, struct fd_cmd* cmd);
const char* fd_mmc_name(uint8_t opcode);
void fd_sense_text(const uint8_t* sense, char* out, size_t len);

static inline int fd_sense_key(const struct fd_cmd* cmd)
{
    return cmd->status ? (cmd->sense[2] & 0x0f) : 0;
}
static inline int fd_sense_asc(const struct fd_cmd* cmd)
{
    return cmd->sense[12];
}
static inline int fd_sense_ascq(const struct fd_cmd* cmd)
{
    return cmd->sense[13];
}

/* --- The kernel side: opens, closes and ioctls (fd_kernel.c). --- */
struct fd_desc
{
    int fd;
    int slot; /* index in st->openers, or -1 */
    uint32_t plug_generation;
    int flags; /* the open flags */
    struct fd_drive* drv;
};

int fd_kernel_open(struct fd_drive* drv, int flags, struct fd_desc* desc);
void fd_kernel_close(const struct fd_desc* desc);
/* Returns what ioctl() returns, or -errno. */
int fd_kernel_ioctl(const struct fd_desc* desc, unsigned long request, void* arg);

/* --- What the kernel sends the drive (fd_sr.c), for its ioctls (fd_kernel.c) and its opens
 * and closes (fd_open.c). --- */
struct cdrom_tochdr;
struct cdrom_tocentry;
struct cdrom_msf0;
union cdrom_addr;

struct fd_call
{
    struct fd_drive* drv;
    struct fd_cmd cmd; /* the last command sent */
    int sensed;        /* the drive answered CHECK CONDITION to it */
    int retries;
    char args[160];
};

void fd_call_arg(struct fd_call* k, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void fd_put_be32(uint8_t* p, uint32_t v);
void fd_put_msf(uint8_t* p, const struct cdrom_msf0* msf);
/* Sends one command and returns at once: the pass-through path. */
void fd_send(struct fd_call* k, const uint8_t* cdb, void* buf, uint32_t len);
/* sr_do_ioctl: the retries sr makes, and the errno it turns the sense into (0 or -errno). */
int fd_sr_command(struct fd_call* k, const uint8_t* cdb, void* buf, uint32_t len);
void fd_lock_door(struct fd_call* k, int prevent);
int fd_drive_status(struct fd_call* k); /* a CDS_ value */
int fd_read_tochdr(struct fd_call* k, struct cdrom_tochdr* hdr);
int fd_read_tocentry(struct fd_call* k, struct cdrom_tocentry* e);
void fd_to_format(union cdrom_addr* addr, uint8_t* format, uint8_t wanted);
int fd_disc_status(struct fd_call* k); /* a CDS_ value */
int fd_tray_move(struct fd_call* k, int eject);

/* Fills in what stat() says of the device node. */
void fd_device_stat(const struct fakedrive_state* st, struct stat* sb);

#endif
