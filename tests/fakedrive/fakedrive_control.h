// SPDX-License-Identifier: GPL-3.0-or-later
/* Changing the simulated drive: what a person does to the drive and what the drive does by
 * itself, as plain functions on the shared state. The preload library, fakedrive-ctl and
 * FakeDrive.h all go through these, so a tray opened by a test and a tray opened by an eject
 * command raise the same events.
 *
 * Functions named *_locked expect the caller to hold the state's mutex (fakedrive_lock). None
 * of them sleeps, allocates or makes a system call other than clock_gettime and kill, so they
 * are safe inside the preload library's interposed calls.
 */
#ifndef ZELTRIX_FAKEDRIVE_CONTROL_H
#define ZELTRIX_FAKEDRIVE_CONTROL_H

#include "fakedrive_state.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static inline int64_t fakedrive_now_ns(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

/* Returns 0, or an errno value when the mutex cannot be had (EDEADLK: this thread holds it). */
static inline int fakedrive_lock(struct fakedrive_state* st)
{
    int rc = pthread_mutex_lock(&st->mutex);
    if (rc == EOWNERDEAD) {
        /* A process died holding it; the fields are all plain values, so carry on with them. */
        pthread_mutex_consistent(&st->mutex);
        rc = 0;
    }
    return rc;
}

static inline void fakedrive_unlock(struct fakedrive_state* st)
{
    pthread_mutex_unlock(&st->mutex);
}

static inline int fakedrive_state_init(struct fakedrive_state* st, const char* device)
{
    pthread_mutexattr_t attr;
    int rc;
    memset(st, 0, sizeof *st);
    st->magic = FAKEDRIVE_STATE_MAGIC;
    st->version = FAKEDRIVE_STATE_VERSION;
    st->size = sizeof *st;
    snprintf(st->device, sizeof st->device, "%s", device && *device ? device : "/dev/sr0");
    st->plugged = 1;
    st->plugged_at_s = (int64_t)time(NULL);
    st->volume[0] = st->volume[1] = 255;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    rc = pthread_mutex_init(&st->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    return rc;
}

/* Writes a fresh state file as DIR/state (through a rename, so no process maps half a file).
 * Returns 0 or an errno value. */
static inline int fakedrive_state_create(const char* dir, const char* device)
{
    char path[FAKEDRIVE_CUE_MAX], tmp[FAKEDRIVE_CUE_MAX + 16];
    struct fakedrive_state* st;
    int fd, rc = 0;
    snprintf(path, sizeof path, "%s/state", dir);
    snprintf(tmp, sizeof tmp, "%s.%d", path, (int)getpid());
    fd = open(tmp, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    if (ftruncate(fd, sizeof *st) != 0) {
        rc = errno;
    } else {
        st = (struct fakedrive_state*)mmap(NULL, sizeof *st, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                                           0);
        if (st == MAP_FAILED) {
            rc = errno;
        } else {
            rc = fakedrive_state_init(st, device);
            munmap(st, sizeof *st);
        }
    }
    close(fd);
    if (rc == 0 && rename(tmp, path) != 0)
        rc = errno;
    if (rc != 0)
        unlink(tmp);
    return rc;
}

/* Maps DIR/state; NULL (with errno set) when it is missing or of another layout. */
static inline struct fakedrive_state* fakedrive_state_map(const char* dir)
{
    char path[FAKEDRIVE_CUE_MAX];
    struct fakedrive_state* st;
    struct stat sb;
    int fd;
    snprintf(path, sizeof path, "%s/state", dir);
    fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return NULL;
    if (fstat(fd, &sb) != 0 || sb.st_size != (off_t)sizeof *st) {
        close(fd);
        errno = EINVAL;
        return NULL;
    }
    st = (struct fakedrive_state*)mmap(NULL, sizeof *st, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (st == MAP_FAILED)
        return NULL;
    if (st->magic != FAKEDRIVE_STATE_MAGIC || st->version != FAKEDRIVE_STATE_VERSION ||
        st->size != sizeof *st) {
        munmap(st, sizeof *st);
        errno = EINVAL;
        return NULL;
    }
    return st;
}

static inline int fakedrive_has_disc_locked(const struct fakedrive_state* st)
{
    return st->cue[0] != '\0';
}

static inline void fakedrive_queue_event_locked(struct fakedrive_state* st, uint8_t code)
{
    if (st->event_count == FAKEDRIVE_MAX_EVENTS) {
        memmove(st->events, st->events + 1, FAKEDRIVE_MAX_EVENTS - 1);
        --st->event_count;
    }
    st->events[st->event_count++] = code;
}

static inline void fakedrive_stop_play_locked(struct fakedrive_state* st)
{
    st->play_state = FAKEDRIVE_PLAY_STOPPED;
    st->play_position = 0;
    st->play_end = 0;
}

/* A medium went away or came in: what a drive and the kernel remember about it. */
static inline void fakedrive_medium_changed_locked(struct fakedrive_state* st, int arrived)
{
    ++st->media_changes;
    fakedrive_queue_event_locked(st, arrived ? FAKEDRIVE_EVENT_NEW_MEDIA
                                             : FAKEDRIVE_EVENT_MEDIA_REMOVAL);
    fakedrive_stop_play_locked(st);
    if (arrived) {
        st->ready_at_ns = fakedrive_now_ns() + (int64_t)st->spinup_ms * 1000000;
        if (st->unit_attention_knob) {
            st->unit_attention_asc = 0x28; /* not ready to ready change, medium may have changed */
            st->unit_attention_ascq = 0x00;
        }
    }
}

static inline void fakedrive_set_cue_locked(struct fakedrive_state* st, const char* cue)
{
    snprintf(st->cue, sizeof st->cue, "%s", cue ? cue : "");
    ++st->disc_serial;
}

static inline void fakedrive_open_tray_locked(struct fakedrive_state* st)
{
    if (st->tray_open)
        return;
    st->tray_open = 1;
    if (fakedrive_has_disc_locked(st))
        fakedrive_medium_changed_locked(st, 0);
    else
        fakedrive_stop_play_locked(st);
}

static inline void fakedrive_close_tray_locked(struct fakedrive_state* st)
{
    if (!st->tray_open)
        return;
    st->tray_open = 0;
    if (fakedrive_has_disc_locked(st))
        fakedrive_medium_changed_locked(st, 1);
}

/* A disc put in and the tray closed; a disc already in is taken out first. */
static inline void fakedrive_insert_locked(struct fakedrive_state* st, const char* cue)
{
    if (!st->tray_open && fakedrive_has_disc_locked(st))
        fakedrive_medium_changed_locked(st, 0);
    st->tray_open = 0;
    fakedrive_set_cue_locked(st, cue);
    fakedrive_medium_changed_locked(st, 1);
}

/* The disc taken out; the tray ends closed and empty. */
static inline void fakedrive_remove_locked(struct fakedrive_state* st)
{
    if (!fakedrive_has_disc_locked(st)) {
        st->tray_open = 0;
        return;
    }
    if (!st->tray_open)
        fakedrive_medium_changed_locked(st, 0);
    st->tray_open = 0;
    fakedrive_set_cue_locked(st, "");
}

static inline void fakedrive_swap_locked(struct fakedrive_state* st, const char* cue)
{
    fakedrive_open_tray_locked(st);
    fakedrive_set_cue_locked(st, cue);
    fakedrive_close_tray_locked(st);
}

/* The button on the drive's front: a locked drive only tells the host it was pressed. */
static inline void fakedrive_press_button_locked(struct fakedrive_state* st)
{
    if (st->door_locked)
        fakedrive_queue_event_locked(st, FAKEDRIVE_EVENT_EJECT_REQUEST);
    else if (st->tray_open)
        fakedrive_close_tray_locked(st);
    else
        fakedrive_open_tray_locked(st);
}

static inline void fakedrive_unplug_locked(struct fakedrive_state* st)
{
    if (!st->plugged)
        return;
    st->plugged = 0;
    ++st->plug_generation;
    memset(st->openers, 0, sizeof st->openers);
    st->door_locked = 0;
    st->keep_locked = 0;
    st->unit_attention_asc = st->unit_attention_ascq = 0;
    st->event_count = 0;
    fakedrive_stop_play_locked(st);
}

static inline void fakedrive_plug_locked(struct fakedrive_state* st)
{
    if (st->plugged)
        return;
    st->plugged = 1;
    st->plugged_at_s = (int64_t)time(NULL);
    st->selected_speed = 0;
    ++st->media_changes;
    if (fakedrive_has_disc_locked(st) && !st->tray_open) {
        fakedrive_queue_event_locked(st, FAKEDRIVE_EVENT_NEW_MEDIA);
        st->ready_at_ns = fakedrive_now_ns() + (int64_t)st->spinup_ms * 1000000;
    }
    if (st->unit_attention_knob) {
        st->unit_attention_asc = 0x29; /* power on, reset */
        st->unit_attention_ascq = 0x00;
    }
}

/* The number of opens of the device node still held, forgetting those of dead processes. */
static inline int fakedrive_live_openers_locked(struct fakedrive_state* st)
{
    int i, n = 0;
    for (i = 0; i < FAKEDRIVE_MAX_OPENERS; ++i) {
        if (st->openers[i].pid == 0)
            continue;
        if (kill(st->openers[i].pid, 0) != 0 && errno == ESRCH) {
            st->openers[i].pid = 0;
            st->openers[i].flags = 0;
            continue;
        }
        ++n;
    }
    return n;
}

/* Where analog playback stands now; a play that ran out becomes COMPLETED here. */
static inline int32_t fakedrive_play_position_locked(struct fakedrive_state* st)
{
    if (st->play_state == FAKEDRIVE_PLAY_PLAYING) {
        int64_t elapsed = fakedrive_now_ns() - st->play_since_ns;
        int64_t pos = st->play_position + elapsed * 75 / 1000000000;
        if (pos >= st->play_end) {
            st->play_state = FAKEDRIVE_PLAY_COMPLETED;
            st->play_position = st->play_end;
            return st->play_end;
        }
        return (int32_t)pos;
    }
    return st->play_position;
}

#endif
