// SPDX-License-Identifier: GPL-3.0-or-later
/* The C library calls this library replaces: the ones that name the simulated device node or
 * act on a descriptor of it go to the drive, everything else goes straight through.
 *
 * Nothing here runs at load time: under a sanitizer runtime the interposed calls may come before
 * the runtime has finished starting, so the real functions are found on first use and the state
 * file is mapped when $ZELTRIX_FAKEDRIVE_DIR is first seen set (a test sets it after start-up).
 */
#define _GNU_SOURCE
#undef _FORTIFY_SOURCE

#include "fd_internal.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

_Static_assert(sizeof(struct stat) == sizeof(struct stat64), "stat64 differs from stat");

struct fd_real fd_real;
static pthread_once_t real_once = PTHREAD_ONCE_INIT;
static char* (*real_canonicalize)(const char*);
static char* (*real_realpath_chk)(const char*, char*, size_t);
static ssize_t (*real_readlink)(const char*, char*, size_t);

#define RESOLVE(field, name) (*(void**)&(field) = dlsym(RTLD_NEXT, name))

static void resolve(void)
{
    RESOLVE(fd_real.open, "open");
    RESOLVE(fd_real.openat, "openat");
    RESOLVE(fd_real.close, "close");
    RESOLVE(fd_real.ioctl, "ioctl");
    RESOLVE(fd_real.stat, "stat");
    RESOLVE(fd_real.lstat, "lstat");
    RESOLVE(fd_real.fstat, "fstat");
    RESOLVE(fd_real.fstatat, "fstatat");
    RESOLVE(fd_real.statx, "statx");
    RESOLVE(fd_real.xstat, "__xstat");
    RESOLVE(fd_real.lxstat, "__lxstat");
    RESOLVE(fd_real.fxstat, "__fxstat");
    RESOLVE(fd_real.fxstatat, "__fxstatat");
    RESOLVE(fd_real.access, "access");
    RESOLVE(fd_real.faccessat, "faccessat");
    RESOLVE(fd_real.euidaccess, "euidaccess");
    RESOLVE(fd_real.realpath, "realpath");
    RESOLVE(real_canonicalize, "canonicalize_file_name");
    RESOLVE(real_realpath_chk, "__realpath_chk");
    RESOLVE(real_readlink, "readlink");
}

void fd_resolve_real(void)
{
    pthread_once(&real_once, resolve);
}

/* ------------------------------------------------------------------------------------------ */
/* The state directories this process has seen. */

static pthread_mutex_t drives_lock = PTHREAD_MUTEX_INITIALIZER;
static struct fd_drive* drives;

/* Like fakedrive_state_map, but through the real open: this library's own open would come back
 * here. */
static struct fakedrive_state* map_state(const char* dir)
{
    char path[FAKEDRIVE_CUE_MAX + 8];
    struct fakedrive_state* st;
    struct stat sb;
    int fd;
    if (snprintf(path, sizeof path, "%s/state", dir) >= (int)sizeof path)
        return NULL;
    fd = fd_real.open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return NULL;
    if (fd_real.fstat(fd, &sb) != 0 || sb.st_size != (off_t)sizeof *st) {
        fd_real.close(fd);
        return NULL;
    }
    st = mmap(NULL, sizeof *st, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    fd_real.close(fd);
    if (st == MAP_FAILED)
        return NULL;
    if (st->magic != FAKEDRIVE_STATE_MAGIC || st->version != FAKEDRIVE_STATE_VERSION ||
        st->size != sizeof *st) {
        munmap(st, sizeof *st);
        return NULL;
    }
    return st;
}

struct fd_drive* fd_current_drive(void)
{
    const char* dir = getenv("ZELTRIX_FAKEDRIVE_DIR");
    struct fd_drive* drv;
    int saved = errno;
    if (!dir || !*dir || strlen(dir) >= FAKEDRIVE_CUE_MAX)
        return NULL;
    /* Always under the lock, even to find a drive seen before: a sanitizer that checks the
     * programs this library is loaded into sees the lock, but not an atomic of ours. */
    fd_resolve_real();
    pthread_mutex_lock(&drives_lock);
    for (drv = drives; drv; drv = drv->next) {
        if (strcmp(drv->dir, dir) == 0)
            break;
    }
    if (!drv) {
        struct fakedrive_state* st = map_state(dir);
        if (st && (drv = calloc(1, sizeof *drv)) != NULL) {
            snprintf(drv->dir, sizeof drv->dir, "%s", dir);
            drv->st = st;
            drv->log_fd = -1;
            pthread_mutex_init(&drv->image_lock, NULL);
            drv->next = drives;
            drives = drv;
        } else if (st) {
            munmap(st, sizeof *st);
        }
    }
    pthread_mutex_unlock(&drives_lock);
    errno = saved;
    return drv;
}

/* The drive whose node `path` names, by its own name or by its alias, if any. */
static struct fd_drive* drive_at(int dirfd, const char* path)
{
    struct fd_drive* drv;
    if (!path || (path[0] != '/' && dirfd != AT_FDCWD))
        return NULL;
    drv = fd_current_drive();
    if (!drv || (strcmp(path, drv->st->device) != 0 &&
                 (!drv->st->alias[0] || strcmp(path, drv->st->alias) != 0)))
        return NULL;
    return drv;
}

/* The alias is a symbolic link: only calls that do not follow links see it as one. */
static int is_alias(const struct fd_drive* drv, const char* path)
{
    return drv->st->alias[0] && strcmp(path, drv->st->alias) == 0;
}

/* What the link holds: the node's name relative to the link's folder, as udev writes it. */
static const char* alias_target(const struct fd_drive* drv)
{
    const char* device = drv->st->device;
    const char* slash = strrchr(drv->st->alias, '/');
    size_t folder = slash ? (size_t)(slash - drv->st->alias) + 1 : 0;
    if (folder && strncmp(device, drv->st->alias, folder) == 0 && !strchr(device + folder, '/'))
        return device + folder;
    return device;
}

static int plugged(struct fd_drive* drv)
{
    return __atomic_load_n(&drv->st->plugged, __ATOMIC_ACQUIRE);
}

void fd_device_stat(const struct fakedrive_state* st, struct stat* sb)
{
    memset(sb, 0, sizeof *sb);
    sb->st_dev = makedev(0, 5); /* devtmpfs */
    sb->st_ino = 2000 + (ino_t)(strlen(st->device) * 31);
    sb->st_mode = S_IFBLK | 0660;
    sb->st_nlink = 1;
    sb->st_uid = 0;
    sb->st_gid = getegid();
    sb->st_rdev = makedev(11, 0); /* the first SCSI CD-ROM */
    sb->st_blksize = 4096;
    sb->st_atim.tv_sec = sb->st_mtim.tv_sec = sb->st_ctim.tv_sec = (time_t)st->plugged_at_s;
}

/* ------------------------------------------------------------------------------------------ */
/* Descriptors of the drive. */

#define FD_TABLE_MAX 256

static pthread_mutex_t table_lock = PTHREAD_MUTEX_INITIALIZER;
static struct fd_desc table[FD_TABLE_MAX];
static _Atomic int table_count;

static void table_add(const struct fd_desc* desc)
{
    int i;
    pthread_mutex_lock(&table_lock);
    for (i = 0; i < FD_TABLE_MAX; ++i) {
        if (table[i].drv == NULL) {
            table[i] = *desc;
            atomic_fetch_add(&table_count, 1);
            break;
        }
    }
    pthread_mutex_unlock(&table_lock);
}

/* Looks fd up and, with `take`, forgets it. An entry whose descriptor was closed behind this
 * library's back (close_range, an exec'd helper) no longer refers to /dev/null and is dropped. */
static int table_find(int fd, struct fd_desc* out, int take)
{
    int i, found = 0;
    if (fd < 0 || atomic_load(&table_count) == 0)
        return 0;
    pthread_mutex_lock(&table_lock);
    for (i = 0; i < FD_TABLE_MAX; ++i) {
        if (table[i].drv && table[i].fd == fd) {
            struct stat sb;
            int stale = !take && (fd_real.fstat(fd, &sb) != 0 || !S_ISCHR(sb.st_mode) ||
                                  sb.st_rdev != makedev(1, 3));
            if (!stale) {
                *out = table[i];
                found = 1;
            }
            if (take || stale) {
                memset(&table[i], 0, sizeof table[i]);
                atomic_fetch_sub(&table_count, 1);
            }
            break;
        }
    }
    pthread_mutex_unlock(&table_lock);
    return found;
}

static int open_drive(struct fd_drive* drv, int flags)
{
    struct fd_desc desc;
    int err, fd;
    if ((flags & O_CREAT) && (flags & O_EXCL)) {
        errno = EEXIST;
        return -1;
    }
    if (flags & O_DIRECTORY) {
        errno = ENOTDIR;
        return -1;
    }
    err = fd_kernel_open(drv, flags, &desc);
    if (err) {
        errno = err;
        return -1;
    }
    fd = fd_real.open("/dev/null", (flags & O_ACCMODE) | (flags & O_CLOEXEC));
    if (fd < 0) {
        err = errno;
        fd_kernel_close(&desc);
        errno = err;
        return -1;
    }
    desc.fd = fd;
    table_add(&desc);
    return fd;
}

static int do_open(int dirfd, const char* path, int flags, mode_t mode, int at)
{
    struct fd_drive* drv;
    fd_resolve_real();
    drv = drive_at(dirfd, path);
    if (!drv)
        return at ? fd_real.openat(dirfd, path, flags, mode) : fd_real.open(path, flags, mode);
    return open_drive(drv, flags);
}

static mode_t open_mode(int flags, va_list ap)
{
    return (flags & (O_CREAT | __O_TMPFILE)) ? (mode_t)va_arg(ap, int) : 0;
}

FD_EXPORT int open(const char* path, int flags, ...)
{
    va_list ap;
    mode_t mode;
    va_start(ap, flags);
    mode = open_mode(flags, ap);
    va_end(ap);
    return do_open(AT_FDCWD, path, flags, mode, 0);
}

FD_EXPORT int open64(const char* path, int flags, ...)
{
    va_list ap;
    mode_t mode;
    va_start(ap, flags);
    mode = open_mode(flags, ap);
    va_end(ap);
    return do_open(AT_FDCWD, path, flags | O_LARGEFILE, mode, 0);
}

FD_EXPORT int openat(int dirfd, const char* path, int flags, ...)
{
    va_list ap;
    mode_t mode;
    va_start(ap, flags);
    mode = open_mode(flags, ap);
    va_end(ap);
    return do_open(dirfd, path, flags, mode, 1);
}

FD_EXPORT int openat64(int dirfd, const char* path, int flags, ...)
{
    va_list ap;
    mode_t mode;
    va_start(ap, flags);
    mode = open_mode(flags, ap);
    va_end(ap);
    return do_open(dirfd, path, flags | O_LARGEFILE, mode, 1);
}

FD_EXPORT int __open_2(const char* path, int flags)
{
    return do_open(AT_FDCWD, path, flags, 0, 0);
}

FD_EXPORT int __open64_2(const char* path, int flags)
{
    return do_open(AT_FDCWD, path, flags | O_LARGEFILE, 0, 0);
}

FD_EXPORT int __openat_2(int dirfd, const char* path, int flags)
{
    return do_open(dirfd, path, flags, 0, 1);
}

FD_EXPORT int __openat64_2(int dirfd, const char* path, int flags)
{
    return do_open(dirfd, path, flags | O_LARGEFILE, 0, 1);
}

FD_EXPORT int close(int fd)
{
    struct fd_desc desc;
    fd_resolve_real();
    if (table_find(fd, &desc, 1))
        fd_kernel_close(&desc);
    return fd_real.close(fd);
}

FD_EXPORT int ioctl(int fd, unsigned long request, ...)
{
    struct fd_desc desc;
    va_list ap;
    void* arg;
    int rc;
    va_start(ap, request);
    arg = va_arg(ap, void*);
    va_end(ap);
    fd_resolve_real();
    if (!table_find(fd, &desc, 0))
        return fd_real.ioctl(fd, request, arg);
    rc = fd_kernel_ioctl(&desc, request, arg);
    if (rc < 0) {
        errno = -rc;
        return -1;
    }
    return rc;
}

/* ------------------------------------------------------------------------------------------ */
/* The stat family. Each answers for the node by path and for drive descriptors by number. */

static int stat_path(struct fd_drive* drv, struct stat* sb)
{
    if (!plugged(drv)) {
        errno = ENOENT;
        return -1;
    }
    fd_device_stat(drv->st, sb);
    return 0;
}

static int lstat_path(struct fd_drive* drv, const char* path, struct stat* sb)
{
    int rc = stat_path(drv, sb);
    if (rc != 0 || !is_alias(drv, path))
        return rc;
    sb->st_ino += 1;
    sb->st_mode = S_IFLNK | 0777;
    sb->st_rdev = 0;
    sb->st_size = (off_t)strlen(alias_target(drv));
    return 0;
}

static int stat_fd(int fd, struct stat* sb)
{
    struct fd_desc desc;
    if (!table_find(fd, &desc, 0))
        return 1;
    fd_device_stat(desc.drv->st, sb);
    return 0;
}

FD_EXPORT int stat(const char* path, struct stat* sb)
{
    struct fd_drive* drv;
    fd_resolve_real();
    drv = drive_at(AT_FDCWD, path);
    return drv ? stat_path(drv, sb) : fd_real.stat(path, sb);
}

FD_EXPORT int lstat(const char* path, struct stat* sb)
{
    struct fd_drive* drv;
    fd_resolve_real();
    drv = drive_at(AT_FDCWD, path);
    return drv ? lstat_path(drv, path, sb) : fd_real.lstat(path, sb);
}

FD_EXPORT int fstat(int fd, struct stat* sb)
{
    fd_resolve_real();
    return stat_fd(fd, sb) == 0 ? 0 : fd_real.fstat(fd, sb);
}

FD_EXPORT int fstatat(int dirfd, const char* path, struct stat* sb, int flags)
{
    struct fd_drive* drv;
    fd_resolve_real();
    if ((flags & AT_EMPTY_PATH) && !*path && stat_fd(dirfd, sb) == 0)
        return 0;
    drv = drive_at(dirfd, path);
    if (!drv)
        return fd_real.fstatat(dirfd, path, sb, flags);
    return (flags & AT_SYMLINK_NOFOLLOW) ? lstat_path(drv, path, sb) : stat_path(drv, sb);
}

FD_EXPORT int stat64(const char* path, struct stat64* sb)
{
    return stat(path, (struct stat*)sb);
}

FD_EXPORT int lstat64(const char* path, struct stat64* sb)
{
    return lstat(path, (struct stat*)sb);
}

FD_EXPORT int fstat64(int fd, struct stat64* sb)
{
    return fstat(fd, (struct stat*)sb);
}

FD_EXPORT int fstatat64(int dirfd, const char* path, struct stat64* sb, int flags)
{
    return fstatat(dirfd, path, (struct stat*)sb, flags);
}

/* The entry points programs built against glibc before 2.33 call. */
FD_EXPORT int __xstat(int ver, const char* path, struct stat* sb)
{
    struct fd_drive* drv;
    fd_resolve_real();
    drv = drive_at(AT_FDCWD, path);
    return drv ? stat_path(drv, sb) : fd_real.xstat(ver, path, sb);
}

FD_EXPORT int __lxstat(int ver, const char* path, struct stat* sb)
{
    struct fd_drive* drv;
    fd_resolve_real();
    drv = drive_at(AT_FDCWD, path);
    return drv ? lstat_path(drv, path, sb) : fd_real.lxstat(ver, path, sb);
}

FD_EXPORT int __fxstat(int ver, int fd, struct stat* sb)
{
    fd_resolve_real();
    return stat_fd(fd, sb) == 0 ? 0 : fd_real.fxstat(ver, fd, sb);
}

FD_EXPORT int __fxstatat(int ver, int dirfd, const char* path, struct stat* sb, int flags)
{
    struct fd_drive* drv;
    fd_resolve_real();
    if ((flags & AT_EMPTY_PATH) && path && !*path && stat_fd(dirfd, sb) == 0)
        return 0;
    drv = drive_at(dirfd, path);
    if (!drv)
        return fd_real.fxstatat(ver, dirfd, path, sb, flags);
    return (flags & AT_SYMLINK_NOFOLLOW) ? lstat_path(drv, path, sb) : stat_path(drv, sb);
}

FD_EXPORT int __xstat64(int ver, const char* path, struct stat64* sb)
{
    return __xstat(ver, path, (struct stat*)sb);
}

FD_EXPORT int __lxstat64(int ver, const char* path, struct stat64* sb)
{
    return __lxstat(ver, path, (struct stat*)sb);
}

FD_EXPORT int __fxstat64(int ver, int fd, struct stat64* sb)
{
    return __fxstat(ver, fd, (struct stat*)sb);
}

FD_EXPORT int __fxstatat64(int ver, int dirfd, const char* path, struct stat64* sb, int flags)
{
    return __fxstatat(ver, dirfd, path, (struct stat*)sb, flags);
}

static void to_statx(const struct stat* sb, struct statx* stx)
{
    memset(stx, 0, sizeof *stx);
    stx->stx_mask = STATX_BASIC_STATS;
    stx->stx_blksize = (uint32_t)sb->st_blksize;
    stx->stx_nlink = (uint32_t)sb->st_nlink;
    stx->stx_uid = sb->st_uid;
    stx->stx_gid = sb->st_gid;
    stx->stx_mode = (uint16_t)sb->st_mode;
    stx->stx_ino = sb->st_ino;
    stx->stx_size = (uint64_t)sb->st_size;
    stx->stx_atime.tv_sec = sb->st_atim.tv_sec;
    stx->stx_mtime.tv_sec = sb->st_mtim.tv_sec;
    stx->stx_ctime.tv_sec = sb->st_ctim.tv_sec;
    stx->stx_rdev_major = major(sb->st_rdev);
    stx->stx_rdev_minor = minor(sb->st_rdev);
    stx->stx_dev_major = major(sb->st_dev);
    stx->stx_dev_minor = minor(sb->st_dev);
}

FD_EXPORT int statx(int dirfd, const char* path, int flags, unsigned int mask, struct statx* stx)
{
    struct fd_drive* drv;
    struct stat sb;
    fd_resolve_real();
    if ((flags & AT_EMPTY_PATH) && !*path && stat_fd(dirfd, &sb) == 0) {
        to_statx(&sb, stx);
        return 0;
    }
    drv = drive_at(dirfd, path);
    if (!drv)
        return fd_real.statx(dirfd, path, flags, mask, stx);
    if ((flags & AT_SYMLINK_NOFOLLOW) ? lstat_path(drv, path, &sb) : stat_path(drv, &sb))
        return -1;
    to_statx(&sb, stx);
    return 0;
}

/* ------------------------------------------------------------------------------------------ */
/* Whether the node is there, and what it resolves to. */

static int access_drive(struct fd_drive* drv)
{
    if (!plugged(drv)) {
        errno = ENOENT;
        return -1;
    }
    return 0;
}

FD_EXPORT int access(const char* path, int mode)
{
    struct fd_drive* drv;
    fd_resolve_real();
    drv = drive_at(AT_FDCWD, path);
    return drv ? access_drive(drv) : fd_real.access(path, mode);
}

FD_EXPORT int faccessat(int dirfd, const char* path, int mode, int flags)
{
    struct fd_drive* drv;
    fd_resolve_real();
    drv = drive_at(dirfd, path);
    return drv ? access_drive(drv) : fd_real.faccessat(dirfd, path, mode, flags);
}

FD_EXPORT int euidaccess(const char* path, int mode)
{
    struct fd_drive* drv;
    fd_resolve_real();
    drv = drive_at(AT_FDCWD, path);
    return drv ? access_drive(drv) : fd_real.euidaccess(path, mode);
}

FD_EXPORT int eaccess(const char* path, int mode)
{
    return euidaccess(path, mode);
}

static char* resolve_drive(struct fd_drive* drv, char* resolved)
{
    if (access_drive(drv) != 0)
        return NULL;
    if (!resolved)
        return strdup(drv->st->device);
    snprintf(resolved, PATH_MAX, "%s", drv->st->device);
    return resolved;
}

FD_EXPORT char* realpath(const char* path, char* resolved)
{
    struct fd_drive* drv;
    fd_resolve_real();
    drv = drive_at(AT_FDCWD, path);
    return drv ? resolve_drive(drv, resolved) : fd_real.realpath(path, resolved);
}

FD_EXPORT char* __realpath_chk(const char* path, char* resolved, size_t resolved_len)
{
    struct fd_drive* drv;
    fd_resolve_real();
    drv = drive_at(AT_FDCWD, path);
    return drv ? resolve_drive(drv, resolved) : real_realpath_chk(path, resolved, resolved_len);
}

FD_EXPORT char* canonicalize_file_name(const char* path)
{
    struct fd_drive* drv;
    fd_resolve_real();
    drv = drive_at(AT_FDCWD, path);
    return drv ? resolve_drive(drv, NULL) : real_canonicalize(path);
}

FD_EXPORT ssize_t readlink(const char* path, char* buf, size_t len)
{
    struct fd_drive* drv;
    fd_resolve_real();
    drv = drive_at(AT_FDCWD, path);
    if (!drv)
        return real_readlink(path, buf, len);
    if (plugged(drv) && is_alias(drv, path)) {
        const char* target = alias_target(drv);
        size_t n = strlen(target) < len ? strlen(target) : len;
        memcpy(buf, target, n); /* as readlink does: no terminating zero */
        return (ssize_t)n;
    }
    errno = plugged(drv) ? EINVAL : ENOENT;
    return -1;
}
