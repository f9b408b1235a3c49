// SPDX-License-Identifier: GPL-3.0-or-later
/* $ZELTRIX_FAKEDRIVE_DIR/log: one line per command the drive answered, written with a single
 * write() on an O_APPEND descriptor so lines from many processes and threads never interleave.
 *
 *   <start, CLOCK_MONOTONIC s> <duration ms> <pid> <command> <arguments or -> <result>
 */
#define _GNU_SOURCE

#include "fakedrive_control.h"
#include "fd_internal.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

const char* fd_errno_name(int err)
{
    static __thread char other[16];
    switch (err) {
    case EPERM:
        return "EPERM";
    case ENOENT:
        return "ENOENT";
    case EIO:
        return "EIO";
    case ENXIO:
        return "ENXIO";
    case EFAULT:
        return "EFAULT";
    case EBUSY:
        return "EBUSY";
    case EEXIST:
        return "EEXIST";
    case ENODEV:
        return "ENODEV";
    case ENOTDIR:
        return "ENOTDIR";
    case EINVAL:
        return "EINVAL";
    case ENFILE:
        return "ENFILE";
    case ENOTTY:
        return "ENOTTY";
    case EROFS:
        return "EROFS";
    case ENOSYS:
        return "ENOSYS";
    case EOPNOTSUPP:
        return "EOPNOTSUPP";
    case ENOMEDIUM:
        return "ENOMEDIUM";
    case EMEDIUMTYPE:
        return "EMEDIUMTYPE";
    }
    snprintf(other, sizeof other, "E%d", err);
    return other;
}

static int log_descriptor(struct fd_drive* drv)
{
    int fd = __atomic_load_n(&drv->log_fd, __ATOMIC_ACQUIRE);
    if (fd >= 0)
        return fd;
    char path[FAKEDRIVE_CUE_MAX + 8];
    snprintf(path, sizeof path, "%s/log", drv->dir);
    fd = fd_real.open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    int expected = -1;
    if (!__atomic_compare_exchange_n(&drv->log_fd, &expected, fd, 0, __ATOMIC_ACQ_REL,
                                     __ATOMIC_ACQUIRE)) {
        fd_real.close(fd);
        fd = expected;
    }
    return fd;
}

void fd_log(struct fd_drive* drv, int64_t start_ns, const char* command, const char* args,
            const char* result)
{
    int saved = errno;
    int64_t end_ns = fakedrive_now_ns();
    char line[512];
    int fd = log_descriptor(drv);
    if (fd >= 0) {
        int n = snprintf(line, sizeof line, "%lld.%06lld %.3f %d %s %s %s\n",
                         (long long)(start_ns / 1000000000), (long long)(start_ns / 1000 % 1000000),
                         (double)(end_ns - start_ns) / 1e6, (int)getpid(), command,
                         args && *args ? args : "-", result);
        if (n > (int)sizeof line - 1) {
            n = sizeof line - 1;
            line[n - 1] = '\n';
        }
        ssize_t written = write(fd, line, (size_t)n);
        (void)written;
    }
    errno = saved;
}
