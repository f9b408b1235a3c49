// SPDX-License-Identifier: GPL-3.0-or-later
/* The kernel's rules for opening and closing the node (cdrom_open, cdrom_release). */
#define _GNU_SOURCE

#include "fakedrive_control.h"
#include "fd_internal.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

// Plays the kernel's part when a process opens or closes the fake drive's node. An open checks the
// shared state under its lock, releases the lock to send the drive commands a blocking open needs,
// then locks again to claim an opener slot. The slot and plug generation kept in the descriptor
// let the close free that same entry and decide whether the door may be unlocked. Both directions
// end with a log entry, except an open that cannot take the lock.
static void flag_text(int flags, char* out, size_t len)
{
    snprintf(out, len, "flags=%s%s%s",
             (flags & O_ACCMODE) == O_RDONLY   ? "rdonly"
             : (flags & O_ACCMODE) == O_WRONLY ? "wronly"
                                               : "rdwr",
             flags & O_NONBLOCK ? "|nonblock" : "", flags & O_EXCL ? "|excl" : "");
}

/* cdrom_open's checks for an open without O_NONBLOCK: close an open tray, insist on a disc
 * that is ready, refuse writing, lock the door. */
static int open_for_data(struct fd_call* k, int flags)
{
    int status = fd_drive_status(k);
    struct cdrom_tochdr hdr;
    if (status == CDS_TRAY_OPEN) {
        if (fd_tray_move(k, 0))
            return ENOMEDIUM;
        status = fd_drive_status(k);
        if (status == CDS_NO_DISC || status == CDS_TRAY_OPEN)
            return ENOMEDIUM;
    }
    if (fd_drive_status(k) != CDS_DISC_OK)
        return ENOMEDIUM;
    // Only -ENOMEDIUM refuses the open here; a table of contents that fails with, say, -EIO still
    // lets it through.
    if (fd_read_tochdr(k, &hdr) == -ENOMEDIUM)
        return ENOMEDIUM;
    fd_lock_door(k, 1);
    if ((flags & O_ACCMODE) != O_RDONLY) {
        fd_lock_door(k, 0);
        return EROFS;
    }
    return 0;
}

// Returns 0 or a positive errno. With O_NONBLOCK the disc, tray and write checks are skipped, so
// O_RDWR|O_NONBLOCK succeeds even with no disc.
int fd_kernel_open(struct fd_drive* drv, int flags, struct fd_desc* desc)
{
    struct fakedrive_state* st = drv->st;
    struct fd_call k;
    int64_t start = fakedrive_now_ns();
    int err = 0;
    char args[64];

    memset(&k, 0, sizeof k);
    k.drv = drv;
    memset(desc, 0, sizeof *desc);
    desc->fd = -1;
    desc->slot = -1;
    desc->drv = drv;
    desc->flags = flags;
    flag_text(flags, args, sizeof args);
    if (fakedrive_lock(st))
        return EIO;
    if (!st->plugged) {
        err = ENOENT;
    } else if (st->busy == FAKEDRIVE_BUSY_ALL) {
        err = EBUSY;
    } else if (flags & O_EXCL) {
        if (st->busy == FAKEDRIVE_BUSY_EXCLUSIVE)
            err = EBUSY;
        fakedrive_live_openers_locked(st);
        for (int i = 0; i < FAKEDRIVE_MAX_OPENERS && !err; ++i) {
            if (st->openers[i].pid && (st->openers[i].flags & FAKEDRIVE_OPENER_EXCL))
                err = EBUSY;
        }
    }
    // Remembered because the lock is dropped next: the commands of a blocking open may sleep in 2
    // s steps, and the drive can be unplugged meanwhile.
    uint32_t generation = st->plug_generation;
    fakedrive_unlock(st);

    if (!err && !(flags & O_NONBLOCK))
        err = open_for_data(&k, flags);

    if (!err) {
        if (fakedrive_lock(st))
            return EIO;
        // Testing `plugged` alone would miss a drive pulled out and put back in between; the
        // changed generation reveals it.
        if (!st->plugged || st->plug_generation != generation) {
            err = ENOENT;
        } else {
            fakedrive_live_openers_locked(st);
            for (int i = 0; i < FAKEDRIVE_MAX_OPENERS; ++i) {
                // A pid of 0 marks a free slot.
                if (st->openers[i].pid == 0) {
                    st->openers[i].pid = (int32_t)getpid();
                    st->openers[i].flags = ((flags & O_EXCL) ? FAKEDRIVE_OPENER_EXCL : 0) |
                                           ((flags & O_NONBLOCK) ? 0 : FAKEDRIVE_OPENER_BLOCKING);
                    desc->slot = i;
                    break;
                }
            }
            if (desc->slot < 0)
                err = ENFILE;
            desc->plug_generation = generation;
        }
        fakedrive_unlock(st);
    }
    char result[32] = "ok";
    if (err)
        snprintf(result, sizeof result, "errno=%s", fd_errno_name(err));
    fd_log(drv, start, "OPEN", args, result);
    return err;
}

/* cdrom_release: the last close unlocks the door unless CDROM_LOCKDOOR asked to keep it. */
void fd_kernel_close(const struct fd_desc* desc)
{
    struct fakedrive_state* st = desc->drv->st;
    struct fd_call k;
    int64_t start = fakedrive_now_ns();
    int unlock = 0;

    memset(&k, 0, sizeof k);
    k.drv = desc->drv;
    if (fakedrive_lock(st) == 0) {
        // After a replug the slot number may belong to a newer opener, so a stale descriptor must
        // not clear it. A slot of -1 means none was claimed.
        if (desc->plug_generation == st->plug_generation && desc->slot >= 0) {
            st->openers[desc->slot].pid = 0;
            st->openers[desc->slot].flags = 0;
            // Counted after this slot is cleared, or the closing descriptor would itself keep the
            // door locked.
            unlock = fakedrive_live_openers_locked(st) == 0 && !st->keep_locked && st->plugged;
        }
        fakedrive_unlock(st);
    }
    if (unlock)
        fd_lock_door(&k, 0);
    fd_log(desc->drv, start, "CLOSE", unlock ? "unlock" : "", "ok");
}
