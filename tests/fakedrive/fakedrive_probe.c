// SPDX-License-Identifier: GPL-3.0-or-later
/* fakedrive-probe: makes the test disc, and checks the simulated drive from inside a program
 * the way the player meets it: libcdio and libcdio-paranoia in-process, and the raw ioctls.
 *
 *   fakedrive-probe mkdisc DIR          writes a 3-track disc of 2 s tones with CD-Text
 *   fakedrive-probe SCENARIO STATE BIN  runs one group of checks (run it under LD_PRELOAD)
 *
 * It sets ZELTRIX_FAKEDRIVE_DIR itself, after start-up, as a test process does.
 */
#define _GNU_SOURCE

#include "fakedrive_control.h"

#include <cdio/mmc.h> /* with cdio.h and audio.h, in the order they need */
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/cdrom.h>
#include <math.h>
#include <scsi/sg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#ifdef FAKEDRIVE_WITH_PARANOIA
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>
#endif

// 150 sectors at 75 per second make 2 s. The tracks therefore start at LSN 0, 150 and 300 and the
// disc ends at 450; the scenarios have numbers built on this, such as 195, 205 and the MSF times.
#define FRAMES 150 /* per track */

// Raised by CHECK and turned into the exit status by main.
static int failures;
static struct fakedrive_state* st;
// Points into the mapped state, so it must not be freed and lives as long as the mapping.
static const char* dev;
// A copy of the path found in the state at start-up, needed to put the disc back after a scenario
// has removed it.
static char cue[FAKEDRIVE_CUE_MAX];
// The whole image, 450 sectors of 2352 bytes. Sector n starts at n * 2352, which is what the data
// read from the drive is compared with.
static uint8_t* bin;

// Counts a failure and carries on, so later lines still run and must cope with what failed before.
// The condition is evaluated once, which lets callers put calls and assignments in it. The errno
// shown is whatever was last set and may have nothing to do with the failure.
#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            fprintf(stderr, "%s:%d: failed: %s (errno %s)\n", __FILE__, __LINE__, #cond,           \
                    strerror(errno));                                                              \
            ++failures;                                                                            \
        }                                                                                          \
    } while (0)

// The statements must not return or jump out, or the unlock is skipped. Values needed for a CHECK
// are copied to locals inside and tested afterwards.
#define LOCKED(...)                                                                                \
    do {                                                                                           \
        fakedrive_lock(st);                                                                        \
        __VA_ARGS__;                                                                               \
        fakedrive_unlock(st);                                                                      \
    } while (0)

/* --- The disc. --- */

static void write_file(const char* dir, const char* name, const void* data, size_t len)
{
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", dir, name);
    FILE* f = fopen(path, "wb");
    // fclose is part of the test because buffered data may not reach the disk until then, and a
    // full disk would show up there.
    if (!f || fwrite(data, 1, len, f) != len || fclose(f) != 0) {
        perror(path);
        exit(1);
    }
}

// Fills the 44 bytes in front of the samples: 40 from the template, then the data length. The RIFF
// length leaves out its own first 8 bytes, hence bytes + 36: 352800 bytes of samples give 352836.
static void wav_header(uint8_t* h, uint32_t bytes)
{
    memcpy(h,
           "RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0\x02\0\x44\xac\0\0\x10\xb1\x02\0\x04\0\x10\0data",
           40);
    uint32_t riff = bytes + 36;
    memcpy(h + 4, &riff, 4);
    memcpy(h + 40, &bytes, 4);
}

// Keeps 44 spare bytes ahead of the three tracks in one buffer. wav_header later fills that gap,
// so one.wav can be written from the start of the buffer without moving track 1. Both cue sheets
// describe the same audio.
static int mkdisc(const char* dir)
{
    // The four slots are the FILE line before track 1, an optional FILE line before track 2, and
    // the start times of tracks 2 and 3. Times count from the start of the file in force, so the
    // split sheet has 00:00:00 and 00:02:00 where the single one has 00:02:00 and 00:04:00.
    static const char text[] = "PERFORMER \"Test Band\"\nTITLE \"Tone Album\"\n%s"
                               "  TRACK 01 AUDIO\n    TITLE \"First Tone\"\n"
                               "    PERFORMER \"Alice\"\n    INDEX 01 00:00:00\n%s"
                               "  TRACK 02 AUDIO\n    TITLE \"Second Tone\"\n"
                               "    PERFORMER \"Bob\"\n    INDEX 01 %s\n"
                               "  TRACK 03 AUDIO\n    TITLE \"Third Tone\"\n"
                               "    PERFORMER \"Carol\"\n    INDEX 01 %s\n";
    size_t track = (size_t)FRAMES * 2352;
    uint8_t* data = malloc(3 * track + 44);
    char sheet[1024];
    for (int t = 0; t < 3; ++t) {
        // One step is a stereo sample of 4 bytes: 352800 / 4 = 88200 steps, or 2 s at 44100 Hz.
        for (size_t i = 0; i < track / 4; ++i) {
            // Gives 440, 660 and 880 Hz for t = 0, 1 and 2, so audio from the wrong track does not
            // match. The right channel is the left one negated, which makes the two channels
            // differ as well.
            int16_t v = (int16_t)(8000 * sin(2 * M_PI * 220 * (t + 2) * (double)i / 44100));
            int16_t s[2] = {v, (int16_t)-v};
            memcpy(data + 44 + t * track + i * 4, s, 4);
        }
    }
    write_file(dir, "disc.bin", data + 44, 3 * track);
    snprintf(sheet, sizeof sheet, text, "FILE \"disc.bin\" BINARY\n", "", "00:02:00", "00:04:00");
    write_file(dir, "disc.cue", sheet, strlen(sheet));
    /* The same disc from a WAVE file and a BINARY one. */
    wav_header(data, (uint32_t)track);
    write_file(dir, "one.wav", data, track + 44);
    write_file(dir, "rest.bin", data + 44 + track, 2 * track);
    snprintf(sheet, sizeof sheet, text, "FILE \"one.wav\" WAVE\n", "FILE \"rest.bin\" BINARY\n",
             "00:00:00", "00:02:00");
    write_file(dir, "split.cue", sheet, strlen(sheet));
    free(data);
    return 0;
}

/* --- Helpers. --- */

/* Puts the drive back as the script left it: the disc in, the tray closed, no faults. */
static void reset_drive(void)
{
    // The order matters. The knobs and the door are cleared before the insert so that they do not
    // act on it; ready_at_ns, the pending attention and the events are cleared after it, because
    // loading a disc can set them again.
    LOCKED(fakedrive_plug_locked(st); st->busy = 0; st->bad_count = 0; st->spinup_ms = 0;
           st->unit_attention_knob = 0; st->door_locked = 0; st->keep_locked = 0;
           fakedrive_insert_locked(st, cue); st->ready_at_ns = 0; st->unit_attention_asc = 0;
           st->event_count = 0);
}

// rc tells whether the ioctl itself worked, status how the drive answered. A command the drive
// refuses has rc 0 and status 2, with the reason in key, asc and ascq.
struct sg_result
{
    int rc, status, key, asc, ascq, driver_status;
    uint32_t info;
    int resid;
    unsigned duration;
};

// Sends one command and unpacks the sense data in its fixed format. A buf_len of 0 means a command
// without data, for which buf may be NULL.
static struct sg_result sg(int fd, const uint8_t* cdb, int len, void* buf, unsigned buf_len)
{
    struct sg_io_hdr h = {0};
    // Zeroed so that key, asc and ascq come out as 0 when the drive returns no sense.
    uint8_t sense[32] = {0};
    struct sg_result r = {0};
    h.interface_id = 'S';
    h.cmdp = (uint8_t*)cdb;
    h.cmd_len = (uint8_t)len;
    h.dxferp = buf;
    h.dxfer_len = buf_len;
    h.dxfer_direction = buf_len ? SG_DXFER_FROM_DEV : SG_DXFER_NONE;
    h.sbp = sense;
    h.mx_sb_len = sizeof sense;
    h.timeout = 10000;
    r.rc = ioctl(fd, SG_IO, &h);
    r.status = h.status;
    r.driver_status = h.driver_status;
    r.key = sense[2] & 0x0f;
    r.asc = sense[12];
    r.ascq = sense[13];
    // Four bytes with the highest first; for a medium error they hold the failing sector, so 0, 0,
    // 0, 205 reads as 205.
    r.info = (uint32_t)sense[3] << 24 | sense[4] << 16 | sense[5] << 8 | sense[6];
    r.resid = h.resid;
    r.duration = h.duration;
    return r;
}

// Builds a READ CD command for audio sectors. The count goes into a single byte, so n must stay
// below 256, and buf must hold n * 2352 bytes.
static struct sg_result read_cd(int fd, int32_t lsn, uint32_t n, void* buf)
{
    uint8_t cdb[12] = {0xbe, 0x04, 0, 0, 0, 0, 0, 0, (uint8_t)n, 0xf8};
    // The address goes into bytes 2 to 5, highest byte first: LSN 300 becomes 0, 0, 1, 0x2c.
    for (int i = 0; i < 4; ++i)
        cdb[2 + i] = (uint8_t)((uint32_t)lsn >> (24 - 8 * i));
    return sg(fd, cdb, 12, buf, n * 2352);
}

// TEST UNIT READY, a command of six zero bytes. It is not a pure query: a pending unit attention
// is reported by it once and is then gone.
static struct sg_result tur(int fd)
{
    static const uint8_t cdb[6] = {0};
    return sg(fd, cdb, 6, NULL, 0);
}

// Polls the drive for a media event, returns its code and puts the tray and disc bits in *status.
// A call takes the event out of the queue, so asking twice gives the next one, or 0 when none is
// left. The zeroed buffer makes a failed command look like no event.
static int gesn(int fd, uint8_t* status)
{
    uint8_t cdb[10] = {0x4a, 1, 0, 0, 0x10, 0, 0, 0, 8}, buf[8] = {0};
    sg(fd, cdb, 10, buf, sizeof buf);
    *status = buf[5];
    return buf[4] & 0x0f;
}

// Returns the absolute position, or -1000, which no sector on this disc has, when the ioctl fails.
// In that case *status and *track keep the values of the previous call.
static int32_t subchannel_lsn(int fd, int* status, int* track)
{
    struct cdrom_subchnl q = {.cdsc_format = CDROM_LBA};
    if (ioctl(fd, CDROMSUBCHNL, &q) != 0)
        return -1000;
    *status = q.cdsc_audiostatus;
    *track = q.cdsc_trk;
    return q.cdsc_absaddr.lba;
}

/* --- Scenarios. --- */

/* What the player does through libcdio, all in this process. */
static void libcdio(void)
{
    char* def = cdio_get_default_device(NULL);
    CHECK(def && strcmp(def, dev) == 0);
    free(def);
    char** devices = cdio_get_devices(DRIVER_DEVICE);
    CHECK(devices && devices[0] && strcmp(devices[0], dev) == 0);
    cdio_free_device_list(devices);

    // Stays open to the end of the scenario: the paranoia part borrows it, and the eject test
    // needs a second holder of the drive.
    CdIo_t* cd = cdio_open(dev, DRIVER_DEVICE);
    CHECK(cd);
    if (!cd)
        return;
    CHECK(cdio_get_num_tracks(cd) == 3);
    CHECK(cdio_get_track_lsn(cd, 2) == FRAMES);
    // 450 is where the lead-out starts, one past the last readable sector, 449.
    CHECK(cdio_get_disc_last_lsn(cd) == 3 * FRAMES);
    uint8_t* text = cdio_get_cdtext_raw(cd);
    CHECK(text != NULL);
    free(text);
    // Reading the flag clears it, so the first call reports the loaded disc and the second one
    // nothing. Another call ahead of these two would break the pair.
    CHECK(cdio_get_media_changed(cd) == 1);
    CHECK(cdio_get_media_changed(cd) == 0);
    CHECK(mmc_get_tray_status(cd) == 0);

#ifdef FAKEDRIVE_WITH_PARANOIA
    cdrom_drive_t* d = cdio_cddap_identify_cdio(cd, CDDA_MESSAGE_FORGETIT, NULL);
    CHECK(d && cdio_cddap_open(d) == 0);
    if (d) {
        uint32_t selected = 0;
        CHECK(cdio_cddap_speed_set(d, 4) == 0);
        // Looks into the shared state to see that the speed reached the simulated drive, beyond
        // libcdio reporting success.
        LOCKED(selected = st->selected_speed);
        CHECK(selected == 4);
        cdrom_paranoia_t* p = cdio_paranoia_init(d);
        // Takes NEVERSKIP out of the full set, so that paranoia may give up on a sector instead of
        // retrying it without end.
        cdio_paranoia_modeset(p, PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP);
        cdio_paranoia_seek(p, FRAMES, SEEK_SET);
        int same = 1;
        for (int i = 0; i < FRAMES; ++i) {
            // Returns one sector in a buffer that paranoia owns, so it is not freed here. The
            // results are gathered in same to report a bad track once rather than up to 150 times.
            int16_t* s = cdio_paranoia_read(p, NULL);
            same &= s && memcmp(s, bin + (size_t)(FRAMES + i) * 2352, 2352) == 0;
        }
        CHECK(same);
        cdio_paranoia_free(p);
        // The variant that leaves cd open, since cd came from outside and is used again below.
        cdio_cddap_close_no_free_cdio(d);
    }

#endif

    msf_t from, to;
    cdio_subchannel_t sub;
    // The conversion adds the 2 s offset of MSF times, so LSN 150 becomes 00:04:00 and LSN 300
    // becomes 00:06:00: exactly track 2.
    cdio_lsn_to_msf(FRAMES, &from);
    cdio_lsn_to_msf(2 * FRAMES, &to);
    CHECK(cdio_audio_play_msf(cd, &from, &to) == DRIVER_OP_SUCCESS);
    CHECK(cdio_audio_read_subchannel(cd, &sub) == DRIVER_OP_SUCCESS &&
          sub.audio_status == CDIO_MMC_READ_SUB_ST_PLAY && sub.track == 2);
    CHECK(cdio_audio_pause(cd) == DRIVER_OP_SUCCESS);
    CHECK(cdio_audio_read_subchannel(cd, &sub) == DRIVER_OP_SUCCESS &&
          sub.audio_status == CDIO_MMC_READ_SUB_ST_PAUSED);
    CHECK(cdio_audio_resume(cd) == DRIVER_OP_SUCCESS);
    CHECK(cdio_audio_stop(cd) == DRIVER_OP_SUCCESS);
    CHECK(cdio_audio_read_subchannel(cd, &sub) == DRIVER_OP_SUCCESS &&
          sub.audio_status == CDIO_MMC_READ_SUB_ST_NO_STATUS);

    /* Ejecting by name while `cd` holds the drive: CDROMEJECT is refused, the MMC way works. */
    CHECK(cdio_eject_media_drive(dev) == DRIVER_OP_SUCCESS);
    // Asked through cd, which was opened before the eject, so this also shows that the handle
    // outlives it. 1 means open, 0 closed.
    CHECK(mmc_get_tray_status(cd) == 1);
    CHECK(cdio_close_tray(dev, NULL) == DRIVER_OP_SUCCESS);
    CHECK(mmc_get_tray_status(cd) == 0);
    cdio_destroy(cd);
}

/* Playback through the drive's own output, by the clock. */
static void analog(void)
{
    int fd = open(dev, O_RDONLY | O_NONBLOCK), status = 0, track = 0;
    // MSF times start 2 s before LSN 0, so 0:02:00 is LSN 0 and 0:06:00 is 6 * 75 - 150 = 300.
    struct cdrom_msf m = {0, 2, 0, 0, 6, 0}; /* tracks 1 and 2 */
    CHECK(fd >= 0);
    CHECK(ioctl(fd, CDROMPLAYMSF, &m) == 0);
    int32_t a = subchannel_lsn(fd, &status, &track);
    // Allows up to 10 sectors, about 133 ms, between the play command and the question.
    CHECK(status == CDROM_AUDIO_PLAY && track == 1 && a >= 0 && a < 10);
    usleep(400000);
    int32_t b = subchannel_lsn(fd, &status, &track);
    // 400 ms at 75 sectors per second is 30 sectors; the wide upper bound leaves room for a late
    // wake-up on a loaded machine.
    CHECK(status == CDROM_AUDIO_PLAY && b - a >= 20 && b - a <= 60);
    CHECK(ioctl(fd, CDROMPAUSE) == 0);
    a = subchannel_lsn(fd, &status, &track);
    usleep(200000);
    b = subchannel_lsn(fd, &status, &track);
    // 200 ms of playing would have moved the position by about 15 sectors, so equal values show
    // that the clock stands still.
    CHECK(status == CDROM_AUDIO_PAUSED && a == b);
    CHECK(ioctl(fd, CDROMRESUME) == 0);
    subchannel_lsn(fd, &status, &track);
    CHECK(status == CDROM_AUDIO_PLAY);
    CHECK(ioctl(fd, CDROMSTOP) == 0);
    subchannel_lsn(fd, &status, &track);
    CHECK(status == CDROM_AUDIO_NO_STATUS);
    // A stop, unlike a pause, leaves nothing to resume.
    CHECK(ioctl(fd, CDROMRESUME) == -1 && errno == EIO);

    struct cdrom_msf short_play = {0, 6, 0, 0, 6, 10}; /* 10 frames of track 3 */
    CHECK(ioctl(fd, CDROMPLAYMSF, &short_play) == 0);
    // The 10 frames last about 133 ms, so playback is over well before this wait ends.
    usleep(300000);
    subchannel_lsn(fd, &status, &track);
    // COMPLETED is reported to one query and the next one finds no status, so no other subchannel
    // read may come between the wait and this check.
    CHECK(status == CDROM_AUDIO_COMPLETED && track == 3);
    subchannel_lsn(fd, &status, &track);
    CHECK(status == CDROM_AUDIO_NO_STATUS);

    // First track and index, then last track and index: track 2 alone, which starts at LSN 150.
    struct cdrom_ti ti = {2, 1, 2, 1};
    CHECK(ioctl(fd, CDROMPLAYTRKIND, &ti) == 0);
    a = subchannel_lsn(fd, &status, &track);
    CHECK(status == CDROM_AUDIO_PLAY && track == 2 && a >= FRAMES);
    CHECK(ioctl(fd, CDROMSTOP) == 0);
    close(fd);
}

/* Faults: bad sectors, reads off the disc, spin-up, unit attention, no disc. */
static void errors(void)
{
    uint8_t* buf = malloc(10 * 2352);
    int fd = open(dev, O_RDONLY | O_NONBLOCK);
    struct sg_result r;
    uint8_t status;
    CHECK(fd >= 0);
    // Both ends are included, so sectors 200 to 210 fail.
    LOCKED(st->bad[0].from = 200; st->bad[0].to = 210; st->bad_count = 1);

    struct cdrom_read_audio ra = {.addr_format = CDROM_LBA, .nframes = 10, .buf = buf};
    // Sectors 195 to 204 run into the bad range at 200, and the whole request fails although its
    // first five sectors are readable.
    ra.addr.lba = 195;
    CHECK(ioctl(fd, CDROMREADAUDIO, &ra) == -1 && errno == EIO);
    ra.addr.lba = 10;
    CHECK(ioctl(fd, CDROMREADAUDIO, &ra) == 0 && memcmp(buf, bin + 10 * 2352, 10 * 2352) == 0);
    // Unlike CDROMREADAUDIO, SG_IO itself succeeds here and the medium error is told by status and
    // sense. The information field names the first sector that failed, 205.
    r = read_cd(fd, 205, 2, buf);
    CHECK(r.rc == 0 && r.status == 2 && r.driver_status == 0x08 && r.key == 3 && r.asc == 0x11 &&
          r.ascq == 0x05 && r.info == 205);
    // Sector 449 exists but 450 does not, so a read that starts on the disc and runs off its end
    // is refused as out of range.
    r = read_cd(fd, 3 * FRAMES - 1, 2, buf);
    CHECK(r.rc == 0 && r.status == 2 && r.key == 5 && r.asc == 0x21);
    r = read_cd(fd, 300, 2, buf);
    CHECK(r.rc == 0 && r.status == 0 && r.resid == 0 && memcmp(buf, bin + 300 * 2352, 4704) == 0);
    uint8_t unknown[10] = {0xee};
    r = sg(fd, unknown, 10, NULL, 0);
    CHECK(r.status == 2 && r.key == 5 && r.asc == 0x20);

    // The same bad sector through CDROM_SEND_PACKET, which reports it in yet another way: the
    // ioctl fails with EIO and the sense goes to rs.
    struct request_sense rs;
    struct cdrom_generic_command cgc = {.cmd = {0xbe, 0x04, 0, 0, 0, 205, 0, 0, 1, 0xf8},
                                        .buffer = buf,
                                        .buflen = 2352,
                                        .sense = &rs,
                                        .data_direction = CGC_DATA_READ};
    // Cleared so that leftover stack bytes cannot pass for the expected sense.
    memset(&rs, 0, sizeof rs);
    CHECK(ioctl(fd, CDROM_SEND_PACKET, &cgc) == -1 && errno == EIO && rs.sense_key == 3 &&
          rs.asc == 0x11);
    LOCKED(st->bad_count = 0);

    /* Spinning up: SG_IO says so at once, the kernel's own ioctls wait in 2 s steps. */
    LOCKED(st->spinup_ms = 1500; fakedrive_swap_locked(st, cue));
    // The duration limit shows that the answer did not wait for the 1500 ms spin-up.
    r = tur(fd);
    CHECK(r.status == 2 && r.key == 2 && r.asc == 0x04 && r.ascq == 0x01 && r.duration < 500);
    CHECK(ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT) == CDS_DRIVE_NOT_READY);
    int64_t t0 = fakedrive_now_ns();
    struct cdrom_tochdr hdr;
    CHECK(ioctl(fd, CDROMREADTOCHDR, &hdr) == 0 && hdr.cdth_trk0 == 1 && hdr.cdth_trk1 == 3);
    int64_t waited = (fakedrive_now_ns() - t0) / 1000000;
    // The spin-up ends after 1.5 s, but the ioctl looks again after a 2 s step, so about 2000 ms
    // is expected; 1500 would mean that the step is not simulated.
    CHECK(waited >= 1900 && waited < 3000);

    /* A medium change with UNIT ATTENTION: SG_IO sees it once, the kernel's ioctls never. */
    LOCKED(st->spinup_ms = 0; st->unit_attention_knob = 1; fakedrive_swap_locked(st, cue));
    r = tur(fd);
    CHECK(r.status == 2 && r.key == 6 && r.asc == 0x28);
    // The first command used the attention up, so this one succeeds.
    CHECK(tur(fd).status == 0);
    LOCKED(fakedrive_swap_locked(st, cue));
    // Succeeds despite the pending attention and uses it up, which is why the tur after it sees
    // none.
    CHECK(ioctl(fd, CDROMREADTOCHDR, &hdr) == 0);
    CHECK(tur(fd).status == 0);
    // The swaps left events in the queue, which gesn below would otherwise return ahead of the one
    // for the opened tray.
    LOCKED(st->unit_attention_knob = 0; st->event_count = 0);

    LOCKED(fakedrive_open_tray_locked(st));
    r = tur(fd);
    CHECK(r.key == 2 && r.asc == 0x3a && r.ascq == 0x02);
    CHECK(ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT) == CDS_TRAY_OPEN);
    CHECK(ioctl(fd, CDROMREADTOCHDR, &hdr) == -1 && errno == ENOMEDIUM);
    CHECK(gesn(fd, &status) == 3 && status == 0x01); /* media removal, tray open */
    LOCKED(fakedrive_remove_locked(st));
    r = tur(fd);
    // Same asc as with the open tray, but ascq 01 in place of 02: no disc with the tray closed.
    CHECK(r.key == 2 && r.asc == 0x3a && r.ascq == 0x01);
    CHECK(ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT) == CDS_NO_DISC);
    CHECK(ioctl(fd, CDROM_DISC_STATUS) == CDS_NO_DISC);
    LOCKED(fakedrive_insert_locked(st, cue));
    CHECK(ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT) == CDS_DISC_OK);
    CHECK(ioctl(fd, CDROM_DISC_STATUS) == CDS_AUDIO);
    CHECK(gesn(fd, &status) == 2 && status == 0x02); /* new media, present */
    // Nothing is left in the queue once the new-media event has been taken.
    CHECK(gesn(fd, &status) == 0);
    close(fd);
    free(buf);
}

/* The drive taken away: gone by name, dead for good by old descriptors. */
static void unplug(void)
{
    struct stat sb;
    struct statx sx;
    // Opened before the unplugging and kept past the replugging, to compare an old descriptor with
    // the name.
    int fd = open(dev, O_RDONLY | O_NONBLOCK);
    CHECK(fd >= 0);
    // stat, statx and fstat are separate ways to the same answer, so each is checked: a block
    // device, with 11 as its major number.
    CHECK(stat(dev, &sb) == 0 && S_ISBLK(sb.st_mode) && sb.st_rdev == makedev(11, 0));
    CHECK(statx(AT_FDCWD, dev, 0, STATX_BASIC_STATS, &sx) == 0 && S_ISBLK(sx.stx_mode) &&
          sx.stx_rdev_major == 11);
    CHECK(fstat(fd, &sb) == 0 && S_ISBLK(sb.st_mode));
    LOCKED(fakedrive_unplug_locked(st));
    CHECK(stat(dev, &sb) == -1 && errno == ENOENT);
    CHECK(open(dev, O_RDONLY | O_NONBLOCK) == -1 && errno == ENOENT);
    CHECK(access(dev, F_OK) == -1 && errno == ENOENT);
    CHECK(ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT) == -1 && errno == ENODEV);
    LOCKED(fakedrive_plug_locked(st));
    CHECK(stat(dev, &sb) == 0);
    // The name works again, but the old descriptor stays dead: a program has to reopen the device,
    // as fd2 does.
    CHECK(ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT) == -1 && errno == ENODEV);
    int fd2 = open(dev, O_RDONLY | O_NONBLOCK);
    CHECK(fd2 >= 0 && ioctl(fd2, CDROM_DRIVE_STATUS, CDSL_CURRENT) == CDS_DISC_OK);
    close(fd2);
    close(fd);
}

/* The kernel's rules on opening, locking and ejecting. */
static void eject(void)
{
    // Two descriptors, because CDROMEJECT is refused while anyone else has the drive open. Closing
    // b leaves a as the sole opener, and the same call then succeeds.
    int a = open(dev, O_RDONLY | O_NONBLOCK), b = open(dev, O_RDONLY | O_NONBLOCK);
    uint8_t status, locked = 0, tray = 0;
    CHECK(a >= 0 && b >= 0);
    CHECK(ioctl(a, CDROMEJECT) == -1 && errno == EBUSY);
    close(b);
    CHECK(ioctl(a, CDROMEJECT) == 0);
    CHECK(ioctl(a, CDROM_DRIVE_STATUS, CDSL_CURRENT) == CDS_TRAY_OPEN);
    CHECK(ioctl(a, CDROMCLOSETRAY) == 0);
    CHECK(ioctl(a, CDROM_DRIVE_STATUS, CDSL_CURRENT) == CDS_DISC_OK);

    CHECK(ioctl(a, CDROM_LOCKDOOR, 1) == 0);
    CHECK(ioctl(a, CDROMEJECT) == -1 && errno == EBUSY);
    // START STOP UNIT with the load/eject bit set and the start bit clear, which asks for an
    // eject. With the door locked it is refused with 5/53/02.
    uint8_t stop[6] = {0x1b, 0, 0, 0, 0x02};
    struct sg_result r = sg(a, stop, 6, NULL, 0);
    CHECK(r.key == 5 && r.asc == 0x53 && r.ascq == 0x02);
    // The queue is emptied first so that the next event is the button's. While the door is locked
    // the press leaves the tray shut and is reported as event 1, an eject request.
    LOCKED(st->event_count = 0; fakedrive_press_button_locked(st); tray = st->tray_open);
    CHECK(!tray && gesn(a, &status) == 1);
    CHECK(ioctl(a, CDROM_LOCKDOOR, 0) == 0);

    /* A blocking open locks the door until the last close; CDROMEJECT unlocks it first. */
    int c = open(dev, O_RDONLY);
    CHECK(c >= 0);
    // Not the last close, since a is still open, so the door must still be locked afterwards.
    close(c);
    LOCKED(locked = st->door_locked);
    CHECK(locked);
    // Succeeds with the door locked, in contrast to the EBUSY above: a lock left by a blocking
    // open gives way to CDROMEJECT, one set with CDROM_LOCKDOOR does not.
    CHECK(ioctl(a, CDROMEJECT) == 0);
    LOCKED(locked = st->door_locked; tray = st->tray_open);
    CHECK(!locked && tray);
    c = open(dev, O_RDONLY); /* closes the tray, as sr does */
    CHECK(c >= 0);
    close(c);
    // This is the last close, and it releases the lock that the open of c put on the door.
    close(a);
    LOCKED(locked = st->door_locked; tray = st->tray_open);
    CHECK(!locked && !tray);

    CHECK(open(dev, O_RDWR) == -1 && errno == EROFS);
    LOCKED(fakedrive_remove_locked(st));
    // Without a disc a blocking open fails while a non-blocking one works, which is how a program
    // can watch an empty drive.
    CHECK(open(dev, O_RDONLY) == -1 && errno == ENOMEDIUM);
    CHECK((a = open(dev, O_RDONLY | O_NONBLOCK)) >= 0);
    close(a);

    // The exclusive setting turns away O_EXCL opens and lets plain ones through; the next one
    // refuses both. reset_drive in main clears it after the scenario.
    LOCKED(st->busy = FAKEDRIVE_BUSY_EXCLUSIVE);
    CHECK(open(dev, O_RDONLY | O_NONBLOCK | O_EXCL) == -1 && errno == EBUSY);
    CHECK((a = open(dev, O_RDONLY | O_NONBLOCK)) >= 0);
    close(a);
    LOCKED(st->busy = FAKEDRIVE_BUSY_ALL);
    CHECK(open(dev, O_RDONLY | O_NONBLOCK) == -1 && errno == EBUSY);
}

// Ends with 0 when the checks pass, 1 when one failed and 2 for a bad command line or unreadable
// input.
int main(int argc, char** argv)
{
    if (argc == 3 && strcmp(argv[1], "mkdisc") == 0)
        return mkdisc(argv[2]);
    if (argc != 4) {
        fprintf(stderr, "usage: fakedrive-probe mkdisc DIR | SCENARIO STATE-DIR BIN\n");
        return 2;
    }
    // Replaces any inherited value, and runs before the scenarios make their first call on the
    // device.
    setenv("ZELTRIX_FAKEDRIVE_DIR", argv[2], 1);
    st = fakedrive_state_map(argv[2]);
    FILE* f = fopen(argv[3], "rb");
    bin = malloc(3 * FRAMES * 2352);
    // Asks for all 450 sectors, so a shorter image is refused here instead of upsetting the
    // comparisons later.
    if (!st || !f || fread(bin, 2352, 3 * FRAMES, f) != 3 * FRAMES) {
        fprintf(stderr, "fakedrive-probe: cannot read %s or %s\n", argv[2], argv[3]);
        return 2;
    }
    fclose(f);
    dev = st->device;
    // Must come before reset_drive, which inserts the disc named by cue.
    LOCKED(snprintf(cue, sizeof cue, "%s", st->cue));
    reset_drive();

    static const struct
    {
        const char* name;
        void (*run)(void);
    } scenarios[] = {{"libcdio", libcdio},
                     {"analog", analog},
                     {"errors", errors},
                     {"unplug", unplug},
                     {"eject", eject}};
    int found = 0;
    for (size_t i = 0; i < sizeof scenarios / sizeof scenarios[0]; ++i) {
        if (strcmp(argv[1], scenarios[i].name) == 0) {
            scenarios[i].run();
            found = 1;
        }
    }
    // Runs even after failed checks, so the next scenario on the same state starts with the disc
    // in and the tray closed.
    reset_drive();
    free(bin);
    if (!found) {
        fprintf(stderr, "fakedrive-probe: no scenario %s\n", argv[1]);
        return 2;
    }
    printf("%s: %s\n", argv[1], failures ? "FAILED" : "ok");
    return failures ? 1 : 0;
}
