// SPDX-License-Identifier: GPL-3.0-or-later
/* The disc in the drive: a cue sheet with BINARY (raw 2352-byte sectors) or WAVE (44.1 kHz
 * 16-bit stereo) files, laid out on the disc the way a burner would write it, plus the CD-Text
 * packs its TITLE and PERFORMER lines make.
 *
 * INDEX 01 00:00:00 of the first file is LSN 0 (INDEX 00 00:00:00 of track 1, when it has one:
 * its pregap then holds audio from LSN 0 on); PREGAP and POSTGAP add silence the files do not
 * hold; the lead-out follows the end of the last file. "REM SESSION 02" before a TRACK starts a
 * second session there, as on an Enhanced CD: the first session's lead-out (6750 sectors) and
 * the second's lead-in (4500) come before that track's pregap, which is at least 150 sectors.
 */
#define _GNU_SOURCE

#include "fakedrive_control.h"
#include "fd_internal.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define SECTOR 2352
#define MAX_FILES 99
#define MAX_SEGMENTS (4 * FAKEDRIVE_MAX_TRACKS + MAX_FILES)
#define TEXT_MAX 160
#define SESSION_GAP (6750 + 4500)
#define SESSION_PREGAP 150

struct segment
{
    int32_t lsn;
    uint32_t count;
    int file; /* index in fds, or -1 for silence */
    off_t offset;
};

struct cue_track
{
    int number;
    int file;
    int data;
    int session;
    int32_t index0; /* frames into its file; -1: none */
    int32_t index1;
    int32_t pregap, postgap;
    char title[TEXT_MAX], performer[TEXT_MAX];
};

struct fd_image
{
    uint32_t serial;
    int refs;
    int nfiles;
    int fds[MAX_FILES];
    int32_t file_frames[MAX_FILES];
    off_t file_offset[MAX_FILES];
    int nsegments;
    struct segment segments[MAX_SEGMENTS];
    struct fd_toc toc;
    int ntracks;
    struct cue_track tracks[FAKEDRIVE_MAX_TRACKS];
    char title[TEXT_MAX], performer[TEXT_MAX];
    uint8_t* cdtext;
    size_t cdtext_len;
};

static uint32_t le32(const uint8_t* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
}

/* Finds a WAVE file's samples; only what a CD holds is accepted. */
static int wave_data(int fd, off_t file_size, off_t* offset, off_t* size, char* error,
                     size_t error_len)
{
    uint8_t head[12], chunk[8], fmt[16];
    off_t pos = 12;
    int fmt_ok = 0;
    if (pread(fd, head, sizeof head, 0) != (ssize_t)sizeof head || memcmp(head, "RIFF", 4) != 0 ||
        memcmp(head + 8, "WAVE", 4) != 0) {
        snprintf(error, error_len, "not a RIFF WAVE file");
        return -1;
    }
    while (pos + 8 <= file_size && pread(fd, chunk, 8, pos) == 8) {
        uint32_t len = le32(chunk + 4);
        if (memcmp(chunk, "fmt ", 4) == 0 && len >= 16 && pread(fd, fmt, 16, pos + 8) == 16) {
            unsigned tag = fmt[0] | fmt[1] << 8, channels = fmt[2] | fmt[3] << 8;
            unsigned bits = fmt[14] | fmt[15] << 8;
            fmt_ok = (tag == 1 || tag == 0xfffe) && channels == 2 && le32(fmt + 4) == 44100 &&
                     bits == 16;
        } else if (memcmp(chunk, "data", 4) == 0) {
            if (!fmt_ok) {
                snprintf(error, error_len, "WAVE file is not 44.1 kHz 16-bit stereo PCM");
                return -1;
            }
            *offset = pos + 8;
            *size = file_size - *offset;
            if (len != 0 && len != 0xffffffffu && (off_t)len < *size)
                *size = len;
            return 0;
        }
        pos += 8 + len + (len & 1);
    }
    snprintf(error, error_len, "WAVE file without a data chunk");
    return -1;
}

/* Reads the next word or "quoted string" from *p. */
static int next_token(char** p, char* out, size_t len)
{
    char* s = *p;
    size_t n = 0;
    while (*s && isspace((unsigned char)*s))
        ++s;
    if (!*s)
        return 0;
    if (*s == '"') {
        ++s;
        while (*s && *s != '"') {
            if (n + 1 < len)
                out[n++] = *s;
            ++s;
        }
        if (*s == '"')
            ++s;
    } else {
        while (*s && !isspace((unsigned char)*s)) {
            if (n + 1 < len)
                out[n++] = *s;
            ++s;
        }
    }
    out[n] = '\0';
    *p = s;
    return 1;
}

static int32_t parse_msf(const char* s)
{
    int m, sec, f;
    if (sscanf(s, "%d:%d:%d", &m, &sec, &f) != 3 || m < 0 || sec < 0 || sec > 59 || f < 0 || f > 74)
        return -1;
    return (m * 60 + sec) * 75 + f;
}

static int open_file(struct fd_image* img, const char* cue, const char* name, const char* type,
                     char* error, size_t error_len)
{
    char path[FAKEDRIVE_CUE_MAX * 2];
    const char* slash = strrchr(cue, '/');
    off_t size, offset = 0;
    int fd;
    if (img->nfiles == MAX_FILES) {
        snprintf(error, error_len, "too many FILE lines");
        return -1;
    }
    if (name[0] == '/' || !slash)
        snprintf(path, sizeof path, "%s", name);
    else
        snprintf(path, sizeof path, "%.*s/%s", (int)(slash - cue), cue, name);
    fd = fd_real.open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        snprintf(error, error_len, "%s: %s", path, strerror(errno));
        return -1;
    }
    size = lseek(fd, 0, SEEK_END);
    if (strcasecmp(type, "WAVE") == 0) {
        off_t data_size;
        if (wave_data(fd, size, &offset, &data_size, error, error_len) != 0) {
            fd_real.close(fd);
            return -1;
        }
        size = data_size;
    } else if (strcasecmp(type, "BINARY") != 0) {
        snprintf(error, error_len, "FILE type %s is not BINARY or WAVE", type);
        fd_real.close(fd);
        return -1;
    }
    img->fds[img->nfiles] = fd;
    img->file_offset[img->nfiles] = offset;
    img->file_frames[img->nfiles] = (int32_t)((size + SECTOR - 1) / SECTOR);
    return img->nfiles++;
}

static int parse_cue(struct fd_image* img, const char* cue, char* error, size_t error_len)
{
    FILE* f = fopen(cue, "re");
    char* line = NULL;
    size_t cap = 0;
    int file = -1, rc = -1, lineno = 0, session = 1;
    struct cue_track* track = NULL;
    if (!f) {
        snprintf(error, error_len, "%s: %s", cue, strerror(errno));
        return -1;
    }
    while (getline(&line, &cap, f) > 0) {
        char word[32], arg[FAKEDRIVE_CUE_MAX], arg2[32];
        char* p = line;
        ++lineno;
        if (lineno == 1 && (unsigned char)p[0] == 0xef && (unsigned char)p[1] == 0xbb &&
            (unsigned char)p[2] == 0xbf)
            p += 3;
        if (!next_token(&p, word, sizeof word))
            continue;
        if (strcasecmp(word, "FILE") == 0) {
            if (!next_token(&p, arg, sizeof arg) || !next_token(&p, arg2, sizeof arg2)) {
                snprintf(error, error_len, "line %d: FILE needs a name and a type", lineno);
                goto out;
            }
            if ((file = open_file(img, cue, arg, arg2, error, error_len)) < 0)
                goto out;
            track = NULL;
        } else if (strcasecmp(word, "TRACK") == 0) {
            if (file < 0 || img->ntracks == FAKEDRIVE_MAX_TRACKS ||
                !next_token(&p, arg, sizeof arg) || !next_token(&p, arg2, sizeof arg2)) {
                snprintf(error, error_len, "line %d: bad TRACK", lineno);
                goto out;
            }
            track = &img->tracks[img->ntracks++];
            track->number = atoi(arg);
            track->file = file;
            track->data = strcasecmp(arg2, "AUDIO") != 0;
            track->session = session;
            track->index0 = track->index1 = -1;
        } else if (strcasecmp(word, "INDEX") == 0 || strcasecmp(word, "PREGAP") == 0 ||
                   strcasecmp(word, "POSTGAP") == 0) {
            int index = 0;
            int32_t frames;
            if (toupper((unsigned char)word[0]) == 'I') {
                if (!next_token(&p, arg2, sizeof arg2))
                    arg2[0] = '\0';
                index = atoi(arg2);
            }
            if (!track || !next_token(&p, arg, sizeof arg) || (frames = parse_msf(arg)) < 0) {
                snprintf(error, error_len, "line %d: bad %s", lineno, word);
                goto out;
            }
            if (toupper((unsigned char)word[0]) == 'I') {
                if (index == 0)
                    track->index0 = frames;
                else if (index == 1)
                    track->index1 = frames;
            } else if (toupper((unsigned char)word[1]) == 'R') {
                track->pregap = frames;
            } else {
                track->postgap = frames;
            }
        } else if (strcasecmp(word, "REM") == 0) {
            if (next_token(&p, arg2, sizeof arg2) && strcasecmp(arg2, "SESSION") == 0 &&
                next_token(&p, arg2, sizeof arg2) && atoi(arg2) > 1)
                session = 2;
        } else if (strcasecmp(word, "TITLE") == 0 || strcasecmp(word, "PERFORMER") == 0) {
            char* dst = toupper((unsigned char)word[0]) == 'T'
                            ? (track ? track->title : img->title)
                            : (track ? track->performer : img->performer);
            if (!next_token(&p, dst, TEXT_MAX))
                dst[0] = '\0';
        }
    }
    if (img->ntracks == 0) {
        snprintf(error, error_len, "no TRACK in %s", cue);
        goto out;
    }
    for (int i = 0; i < img->ntracks; ++i) {
        if (img->tracks[i].index1 < 0) {
            snprintf(error, error_len, "track %d has no INDEX 01", img->tracks[i].number);
            goto out;
        }
    }
    rc = 0;
out:
    free(line);
    fclose(f);
    return rc;
}

static void emit(struct fd_image* img, int32_t* lsn, int file, int32_t from, int32_t to)
{
    struct segment* seg;
    if (to <= from || img->nsegments == MAX_SEGMENTS)
        return;
    seg = &img->segments[img->nsegments++];
    seg->lsn = *lsn;
    seg->count = (uint32_t)(to - from);
    seg->file = file;
    seg->offset = file >= 0 ? img->file_offset[file] + (off_t)from * SECTOR : 0;
    *lsn += to - from;
}

static void lay_out(struct fd_image* img)
{
    int32_t lsn = 0;
    int t = 0;
    struct cue_track* prev = NULL;
    for (int f = 0; f < img->nfiles; ++f) {
        int32_t pos = 0;
        for (; t < img->ntracks && img->tracks[t].file == f; ++t) {
            struct cue_track* tr = &img->tracks[t];
            int32_t first = tr->index0 >= 0 && tr->index0 < tr->index1 ? tr->index0 : tr->index1;
            if (first < pos)
                first = pos;
            emit(img, &lsn, f, pos, first);
            pos = first;
            if (prev && prev->postgap) {
                emit(img, &lsn, -1, 0, prev->postgap);
                prev->postgap = 0;
            }
            int32_t pregap = tr->pregap + (tr->index1 > pos ? tr->index1 - pos : 0);
            if (t > 0 && tr->session > 1 && !img->toc.session2) {
                img->toc.session2 = t;
                img->toc.gap_from = lsn;
                lsn += SESSION_GAP; /* no segment: nothing is read there */
                img->toc.gap_to = lsn;
                if (pregap < SESSION_PREGAP)
                    emit(img, &lsn, -1, 0, SESSION_PREGAP - pregap);
            }
            if (tr->index1 > pos) {
                emit(img, &lsn, f, pos, tr->index1);
                pos = tr->index1;
            }
            emit(img, &lsn, -1, 0, tr->pregap);
            img->toc.start[t] = lsn;
            img->toc.data[t] = (uint8_t)tr->data;
            prev = tr;
        }
        emit(img, &lsn, f, pos, img->file_frames[f]);
        if (prev && prev->file == f && prev->postgap) {
            emit(img, &lsn, -1, 0, prev->postgap);
            prev->postgap = 0;
        }
    }
    img->toc.first = img->tracks[0].number;
    img->toc.count = img->ntracks;
    img->toc.leadout = lsn;
}

/* --- CD-Text. --- */

static uint16_t crc16(const uint8_t* p, size_t n)
{
    uint16_t crc = 0;
    while (n--) {
        crc ^= (uint16_t)(*p++ << 8);
        for (int i = 0; i < 8; ++i)
            crc = (uint16_t)(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return (uint16_t)~crc;
}

/* CD-Text block 0 is ISO 8859-1: UTF-8 beyond it becomes '?'. */
static size_t to_latin1(const char* in, char* out, size_t len)
{
    const unsigned char* s = (const unsigned char*)in;
    size_t n = 0;
    while (*s && n + 1 < len) {
        unsigned c = *s++;
        if (c >= 0xc0 && (*s & 0xc0) == 0x80) {
            unsigned cp = c < 0xe0 ? (c & 0x1f) : c < 0xf0 ? (c & 0x0f) : (c & 0x07);
            while ((*s & 0xc0) == 0x80)
                cp = cp << 6 | (*s++ & 0x3f);
            c = cp < 0x100 ? cp : '?';
        }
        out[n++] = (char)c;
    }
    out[n] = '\0';
    return n;
}

struct pack_writer
{
    uint8_t packs[256][18];
    int count;
    int per_type[16];
};

static void add_pack(struct pack_writer* w, uint8_t type, uint8_t track, uint8_t position,
                     const uint8_t* payload)
{
    uint8_t* pk = w->packs[w->count];
    pk[0] = type;
    pk[1] = track;
    pk[2] = (uint8_t)w->count;
    pk[3] = position; /* block 0, single-byte characters */
    memcpy(pk + 4, payload, 12);
    uint16_t crc = crc16(pk, 16);
    pk[16] = (uint8_t)(crc >> 8);
    pk[17] = (uint8_t)crc;
    ++w->per_type[type & 0x0f];
    ++w->count;
}

/* The packs of one pack type: the disc's string, then each track's, NUL after each. */
static void add_text(struct pack_writer* w, struct fd_image* img, uint8_t type)
{
    uint8_t text[(FAKEDRIVE_MAX_TRACKS + 1) * TEXT_MAX];
    uint8_t owner[sizeof text], offset[sizeof text];
    size_t n = 0;
    int any = 0;
    for (int i = 0; i <= img->ntracks; ++i) {
        const char* s =
            i == 0 ? (type == 0x80 ? img->title : img->performer)
                   : (type == 0x80 ? img->tracks[i - 1].title : img->tracks[i - 1].performer);
        char latin[TEXT_MAX];
        size_t len = to_latin1(s, latin, sizeof latin);
        any |= len > 0;
        for (size_t k = 0; k <= len; ++k) {
            text[n] = (uint8_t)latin[k];
            owner[n] = (uint8_t)(i == 0 ? 0 : img->tracks[i - 1].number);
            offset[n] = (uint8_t)(k > 15 ? 15 : k);
            ++n;
        }
    }
    if (!any)
        return;
    for (size_t k = 0; k < n && w->count < 253; k += 12) {
        uint8_t payload[12] = {0};
        memcpy(payload, text + k, n - k < 12 ? n - k : 12);
        add_pack(w, type, owner[k], offset[k], payload);
    }
}

static void build_cdtext(struct fd_image* img)
{
    struct pack_writer* w = calloc(1, sizeof *w);
    uint8_t info[36] = {0};
    if (!w)
        return;
    add_text(w, img, 0x80);
    add_text(w, img, 0x81);
    if (w->count > 0) {
        info[0] = 0x00; /* ISO 8859-1 */
        info[1] = (uint8_t)img->toc.first;
        info[2] = (uint8_t)(img->toc.first + img->toc.count - 1);
        w->per_type[0x0f] = 3;
        for (int i = 0; i < 16; ++i)
            info[4 + i] = (uint8_t)w->per_type[i];
        info[20] = (uint8_t)(w->count + 3 - 1); /* last sequence number of block 0 */
        info[28] = 0x09;                        /* block 0 is English */
        for (int i = 0; i < 3; ++i)
            add_pack(w, 0x8f, (uint8_t)i, 0, info + 12 * i);
        img->cdtext_len = (size_t)w->count * 18;
        img->cdtext = malloc(img->cdtext_len);
        if (img->cdtext)
            memcpy(img->cdtext, w->packs, img->cdtext_len);
        else
            img->cdtext_len = 0;
    }
    free(w);
}

/* --- The image's life. --- */

struct fd_image* fd_image_load(const char* cue, uint32_t serial, char* error, size_t error_len)
{
    struct fd_image* img = calloc(1, sizeof *img);
    if (!img) {
        snprintf(error, error_len, "out of memory");
        return NULL;
    }
    img->serial = serial;
    if (parse_cue(img, cue, error, error_len) != 0) {
        fd_image_free(img);
        return NULL;
    }
    lay_out(img);
    build_cdtext(img);
    return img;
}

void fd_image_free(struct fd_image* img)
{
    if (!img)
        return;
    for (int i = 0; i < img->nfiles; ++i)
        fd_real.close(img->fds[i]);
    free(img->cdtext);
    free(img);
}

uint32_t fd_image_serial(const struct fd_image* img)
{
    return img->serial;
}

void fd_image_toc(const struct fd_image* img, struct fd_toc* toc)
{
    *toc = img->toc;
}

const uint8_t* fd_image_cdtext(const struct fd_image* img, size_t* len)
{
    *len = img->cdtext_len;
    return img->cdtext;
}

void fd_image_read(const struct fd_image* img, int32_t lsn, uint32_t n, uint8_t* out)
{
    memset(out, 0, (size_t)n * SECTOR);
    for (int i = 0; i < img->nsegments; ++i) {
        const struct segment* seg = &img->segments[i];
        int32_t from = lsn > seg->lsn ? lsn : seg->lsn;
        int32_t to = lsn + (int32_t)n;
        if (to > seg->lsn + (int32_t)seg->count)
            to = seg->lsn + (int32_t)seg->count;
        if (from >= to || seg->file < 0)
            continue;
        ssize_t got =
            pread(img->fds[seg->file], out + (size_t)(from - lsn) * SECTOR,
                  (size_t)(to - from) * SECTOR, seg->offset + (off_t)(from - seg->lsn) * SECTOR);
        (void)got; /* a short last frame stays silent */
    }
}

struct fd_image* fd_image_acquire(struct fd_drive* drv, uint32_t serial, const char* cue)
{
    struct fd_image* img;
    char error[256];
    pthread_mutex_lock(&drv->image_lock);
    img = drv->image;
    if (img && img->serial == serial) {
        ++img->refs;
        pthread_mutex_unlock(&drv->image_lock);
        return img;
    }
    pthread_mutex_unlock(&drv->image_lock);
    if (!cue[0])
        return NULL;

    int64_t start = fakedrive_now_ns();
    img = fd_image_load(cue, serial, error, sizeof error);
    if (!img) {
        /* Said once per disc: every command would otherwise try (and log) again. */
        pthread_mutex_lock(&drv->image_lock);
        int first = !drv->failed || drv->failed_serial != serial;
        drv->failed = 1;
        drv->failed_serial = serial;
        pthread_mutex_unlock(&drv->image_lock);
        if (first) {
            char args[FAKEDRIVE_CUE_MAX + 300];
            int split = snprintf(args, sizeof args, "cue=%s", cue);
            snprintf(args + split, sizeof args - (size_t)split, " error=%s", error);
            for (char* c = args; *c; ++c) {
                if (*c == ' ' && c != args + split)
                    *c = '_';
            }
            fd_log(drv, start, "LOAD_IMAGE", args, "errno=EIO");
        }
        return NULL;
    }

    pthread_mutex_lock(&drv->image_lock);
    if (drv->image && drv->image->serial == serial) {
        fd_image_free(img);
        img = drv->image;
    } else {
        struct fd_image* old = drv->image;
        drv->image = img;
        img->refs = 1; /* the drive's own */
        if (old && --old->refs == 0)
            fd_image_free(old);
    }
    ++img->refs;
    pthread_mutex_unlock(&drv->image_lock);
    return img;
}

void fd_image_release(struct fd_drive* drv, struct fd_image* img)
{
    if (!img)
        return;
    pthread_mutex_lock(&drv->image_lock);
    if (--img->refs == 0)
        fd_image_free(img);
    pthread_mutex_unlock(&drv->image_lock);
}
