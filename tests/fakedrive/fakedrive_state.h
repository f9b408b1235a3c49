// SPDX-License-Identifier: GPL-3.0-or-later
/* The simulated drive's state, shared by every process that uses the drive.
 *
 * $ZELTRIX_FAKEDRIVE_DIR/state holds exactly one struct fakedrive_state. Every process maps it
 * MAP_SHARED and changes it only while holding `mutex` (process-shared and robust, so a process
 * killed while holding it does not wedge the others). The preload library plays the drive and
 * the kernel's per-device bookkeeping; the tests and fakedrive-ctl turn the knobs through the
 * helpers in fakedrive_control.h.
 *
 * Plain C, usable from C++: fixed-size fields only, no pointers, so every process (whatever its
 * language) sees the same layout. Bump FAKEDRIVE_STATE_VERSION whenever the layout changes.
 */
#ifndef ZELTRIX_FAKEDRIVE_STATE_H
#define ZELTRIX_FAKEDRIVE_STATE_H

#include <pthread.h>
#include <stdint.h>

#define FAKEDRIVE_STATE_MAGIC 0x5a4c4644u /* "ZLFD" */
#define FAKEDRIVE_STATE_VERSION 3u

#define FAKEDRIVE_DEVICE_MAX 256
#define FAKEDRIVE_CUE_MAX 4096
#define FAKEDRIVE_MAX_BAD_RANGES 16
#define FAKEDRIVE_MAX_WRONG_RANGES 8
#define FAKEDRIVE_MAX_TRACKS 99
#define FAKEDRIVE_MAX_OPENERS 64
#define FAKEDRIVE_MAX_EVENTS 8

/* The media event codes of GET EVENT STATUS NOTIFICATION's media class. */
enum fakedrive_media_event
{
    FAKEDRIVE_EVENT_NONE = 0,
    FAKEDRIVE_EVENT_EJECT_REQUEST = 1,
    FAKEDRIVE_EVENT_NEW_MEDIA = 2,
    FAKEDRIVE_EVENT_MEDIA_REMOVAL = 3,
};

/* Analog playback through the drive's own output (CDROMPLAYMSF and friends). */
enum fakedrive_play_state
{
    FAKEDRIVE_PLAY_STOPPED = 0,   /* never played, or stopped: READ SUB-CHANNEL says NO_STATUS */
    FAKEDRIVE_PLAY_PLAYING = 1,   /* position advances with CLOCK_MONOTONIC */
    FAKEDRIVE_PLAY_PAUSED = 2,    /* position frozen at play_position */
    FAKEDRIVE_PLAY_COMPLETED = 3, /* reached the end; reported once as COMPLETED, then STOPPED */
};

/* Levels of "another program holds the drive". */
enum fakedrive_busy
{
    FAKEDRIVE_BUSY_NONE = 0,
    FAKEDRIVE_BUSY_EXCLUSIVE = 1, /* open with O_EXCL fails with EBUSY, as with a mounted disc */
    FAKEDRIVE_BUSY_ALL = 2,       /* every open fails with EBUSY */
};

struct fakedrive_range
{
    int32_t from; /* first bad LSN */
    int32_t to;   /* last bad LSN, inclusive */
};

/* Sectors the drive reads without an error but gives with some bytes wrong, as a drive does
 * when its error correction fails unnoticed or noticed (then flagged in the C2 pointers). */
struct fakedrive_wrong
{
    int32_t from;    /* first LSN */
    int32_t to;      /* last LSN, inclusive */
    uint16_t offset; /* the first wrong byte in each of these sectors */
    uint16_t length; /* how many bytes from there are wrong */
    uint8_t flagged; /* the drive marks them in its C2 error pointers */
    uint8_t reserved[3];
};

/* A table of contents that replaces the image's, for tests of discs with broken tables. */
struct fakedrive_toc_override
{
    uint8_t active;
    uint8_t first_track; /* number of the first track; the last is first + count - 1 */
    uint8_t track_count; /* 0..FAKEDRIVE_MAX_TRACKS */
    uint8_t reserved;
    int32_t leadout;                     /* LSN of the lead-out */
    int32_t start[FAKEDRIVE_MAX_TRACKS]; /* start LSN of each track, in order */
    uint8_t data[FAKEDRIVE_MAX_TRACKS];  /* 1 for a data track, 0 for audio */
    uint8_t padding[(4 - FAKEDRIVE_MAX_TRACKS % 4) % 4];
};

/* One open of the device node (the kernel's use_count counts these, not descriptors). */
struct fakedrive_opener
{
    int32_t pid;    /* 0: free slot */
    uint32_t flags; /* FAKEDRIVE_OPENER_* */
};

#define FAKEDRIVE_OPENER_EXCL 1u     /* opened with O_EXCL */
#define FAKEDRIVE_OPENER_BLOCKING 2u /* opened without O_NONBLOCK (the kernel locked the door) */

struct fakedrive_state
{
    uint32_t magic;   /* FAKEDRIVE_STATE_MAGIC */
    uint32_t version; /* FAKEDRIVE_STATE_VERSION */
    uint32_t size;    /* sizeof(struct fakedrive_state) */
    uint32_t reserved0;
    pthread_mutex_t mutex; /* process-shared, robust, error-checking */

    /* The node the drive answers on; set when the state is created and never changed after, so
     * it may be read without the mutex. */
    char device[FAKEDRIVE_DEVICE_MAX];

    /* --- The medium and the mechanism. --- */
    char cue[FAKEDRIVE_CUE_MAX]; /* absolute path of the disc's cue sheet; empty: no disc */
    uint32_t disc_serial;        /* bumped whenever `cue` changes, so processes reload */
    uint8_t tray_open;
    uint8_t door_locked; /* PREVENT ALLOW MEDIUM REMOVAL in force */
    uint8_t keep_locked; /* the kernel's keeplocked: CDROM_LOCKDOOR 1 was issued */
    uint8_t plugged;
    uint32_t plug_generation;    /* bumped at each unplug: older descriptors fail with ENODEV */
    uint8_t busy;                /* enum fakedrive_busy */
    uint8_t unit_attention_knob; /* report UNIT ATTENTION once after each medium change */
    uint8_t unit_attention_asc;  /* pending UNIT ATTENTION (6/asc/ascq); 0: none */
    uint8_t unit_attention_ascq;
    int64_t ready_at_ns;  /* CLOCK_MONOTONIC time the spin-up ends (NOT READY 2/04/01 before) */
    int64_t plugged_at_s; /* CLOCK_REALTIME seconds of the last plug-in, for stat() times */

    /* --- Media change reporting. --- */
    uint32_t media_changes;      /* bumped at each change of medium (insert, removal, tray) */
    uint32_t media_changes_seen; /* value at the last CDROM_MEDIA_CHANGED (kernel-wide flag) */
    uint32_t event_count;        /* queued GET EVENT STATUS NOTIFICATION media events */
    uint8_t events[FAKEDRIVE_MAX_EVENTS]; /* enum fakedrive_media_event, oldest first */

    /* --- Faults and timing. --- */
    uint32_t bad_count;
    struct fakedrive_range bad[FAKEDRIVE_MAX_BAD_RANGES]; /* READ CD fails with 3/11/05 here */
    uint32_t read_delay_ms;                               /* fixed delay of every read command */
    uint32_t max_speed;      /* in x (75 sectors/s); 0: reads take no time beyond the delay */
    uint32_t selected_speed; /* what the host selected, in x; 0: the drive's maximum */
    uint32_t spinup_ms;      /* NOT READY after a load or a plug-in, for this long */
    uint32_t fail_ms;      /* a read that meets a bad sector takes this long: the drive's retries */
    int64_t busy_until_ns; /* the read in progress ends then; commands queue behind it */

    struct fakedrive_toc_override toc;

    /* --- Analog playback. --- */
    uint32_t play_state;   /* enum fakedrive_play_state */
    int32_t play_end;      /* LSN playback stops before */
    int32_t play_position; /* LSN where it started (PLAYING) or stands (otherwise) */
    int32_t reserved1;
    int64_t play_since_ns; /* CLOCK_MONOTONIC time playback started from play_position */
    uint8_t volume[4];     /* CDROMVOLCTRL's four channels */

    /* --- The kernel's view of the device's users. --- */
    struct fakedrive_opener openers[FAKEDRIVE_MAX_OPENERS];

    /* --- Drives that come and go. --- */
    /* A second name of the node, as udev's /dev/cdrom link to /dev/sr0; empty: none. Like
     * `device`, read without the mutex: set it before any process uses the drive. It goes with
     * the node when the drive is unplugged. */
    char alias[FAKEDRIVE_DEVICE_MAX];
    /* SET CD SPEED refused with ILLEGAL REQUEST 5/asc/00 (0x20 unknown command, 0x24 invalid
     * field), as many newer drives do; 0: taken. SET STREAMING is taken either way. */
    uint8_t refuse_cd_speed_asc;
    /* LOAD (START STOP UNIT with LoEj) refused with ILLEGAL REQUEST 5/24/00, as by a laptop
     * drive that cannot pull its tray in; 0: the tray closes. */
    uint8_t cannot_load;
    uint8_t reserved3[6];

    /* --- Wrong samples and C2 error pointers. --- */
    uint8_t c2_pointers; /* the drive says it gives C2 error pointers (MODE SENSE page 2A) */
    uint8_t reserved4[3];
    uint32_t wrong_count;
    struct fakedrive_wrong wrong[FAKEDRIVE_MAX_WRONG_RANGES];
};

#endif
