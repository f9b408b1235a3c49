// SPDX-License-Identifier: GPL-3.0-or-later
/* fakedrive-ctl DIR COMMAND [ARGS]: turns the simulated drive's knobs from a shell.
 *
 *   fakedrive-ctl /tmp/fd init && fakedrive-ctl /tmp/fd insert disc.cue
 *   LD_PRELOAD=.../libzeltrix_fakedrive.so ZELTRIX_FAKEDRIVE_DIR=/tmp/fd zeltrix-cdplayer /dev/sr0
 */
#define _GNU_SOURCE

#include "fakedrive_control.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

// Printed with exit status 2 when DIR or COMMAND is missing, and again when the command chain in
// main matches nothing. The second case includes a known command whose number lies outside its
// set, such as 'busy 3' or 'ua 2'.
static const char usage[] =
    "usage: fakedrive-ctl DIR COMMAND [ARGS]\n"
    "  init [DEVICE]     create DIR/state (the drive answers on DEVICE, /dev/sr0 by default)\n"
    "  insert CUE        put a disc in and close the tray\n"
    "  remove            take the disc out (the tray ends closed)\n"
    "  open | close      move the tray by hand\n"
    "  button            press the drive's button (only a request while the door is locked)\n"
    "  swap CUE          open, change the disc, close\n"
    "  bad FROM-TO,...   sectors (LSN, inclusive) that fail with a medium error; 'bad -' clears\n"
    "  delay MS          fixed time each read command takes\n"
    "  failtime MS       how long a read that meets a bad sector takes before it fails\n"
    "  maxspeed X        the drive's top speed in x (75 sectors/s); 0: reads take no time\n"
    "  spinup MS         how long the drive stays NOT READY after a load or a plug-in\n"
    "  busy 0|1|2        1: O_EXCL opens fail with EBUSY; 2: every open does\n"
    "  unplug | plug     take the drive away or bring it back\n"
    "  alias PATH        a second name of the node, as /dev/cdrom; 'alias -' drops it\n"
    "  cdspeed 0|20|24   20 or 24: SET CD SPEED fails with 5/20/00 or 5/24/00 (SET STREAMING\n"
    "                    still works); 0: it works again\n"
    "  ua 0|1            report UNIT ATTENTION once after each medium change\n"
    "  status            print the drive's state\n";

// Collects the ranges in a local array and takes the lock once the whole text has parsed, so a
// typing mistake leaves the old list as it was. The new list replaces the old one instead of
// adding to it. "200-210,300" gives {200,210} and {300,300} with n = 2; "-" skips the loop and
// stores n = 0.
static int parse_ranges(const char* text, struct fakedrive_state* st)
{
    struct fakedrive_range ranges[FAKEDRIVE_MAX_BAD_RANGES];
    unsigned n = 0;
    const char* p = text;
    if (strcmp(text, "-") != 0) {
        while (*p) {
            char* end;
            long from = strtol(p, &end, 10), to;
            // strtol leaves end at p when it finds no digits, so an empty item such as the one in
            // "5,,7" is refused here.
            if (end == p)
                return -1;
            if (*end == '-') {
                p = end + 1;
                to = strtol(p, &end, 10);
                if (end == p)
                    return -1;
            } else {
                to = from;
            }
            // The count is tested before the store below, so n cannot run past the array. Both
            // ends are inclusive, hence from equal to to is a valid range of one sector.
            if (n == FAKEDRIVE_MAX_BAD_RANGES || to < from)
                return -1;
            ranges[n].from = (int32_t)from;
            ranges[n].to = (int32_t)to;
            ++n;
            p = end;
            // Stepping over the comma may end the text, so a trailing comma is accepted; any other
            // leftover, as in "5x", is an error.
            if (*p == ',')
                ++p;
            else if (*p)
                return -1;
        }
    }
    if (fakedrive_lock(st))
        return -1;
    memcpy(st->bad, ranges, n * sizeof ranges[0]);
    st->bad_count = n;
    fakedrive_unlock(st);
    return 0;
}

// Holds the lock from the first line to the last so that the fields printed belong to one moment,
// and because the _locked helpers called on the way expect their caller to have it.
static void print_status(struct fakedrive_state* st)
{
    // Indexed by play_state, so the order of the names matters; the mask with 3 at the end keeps
    // the index within these four.
    static const char* const play[] = {"stopped", "playing", "paused", "completed"};
    if (fakedrive_lock(st))
        return;
    int64_t now = fakedrive_now_ns();
    printf("device: %s%s%s\n", st->device, st->alias[0] ? ", also " : "", st->alias);
    printf("plugged: %s (generation %u)\n", st->plugged ? "yes" : "no", st->plug_generation);
    printf("disc: %s\n", st->cue[0] ? st->cue : "(none)");
    printf("tray: %s\n", st->tray_open ? "open" : "closed");
    printf("door: %s%s\n", st->door_locked ? "locked" : "unlocked",
           st->keep_locked ? " (CDROM_LOCKDOOR)" : "");
    // Readiness is not a stored flag: it follows from comparing the clock with the moment the
    // spin-up ends.
    printf("ready: %s\n", now >= st->ready_at_ns ? "yes" : "spinning up");
    printf("busy: %u\n", st->busy);
    printf("opens: %d\n", fakedrive_live_openers_locked(st));
    printf("media changes: %u (last seen %u), queued events: %u\n", st->media_changes,
           st->media_changes_seen, st->event_count);
    printf("unit attention after a change: %s\n", st->unit_attention_knob ? "on" : "off");
    printf("speed: max %ux, selected %u%s, delay %u ms, spin-up %u ms, failing read %u ms\n",
           st->max_speed, st->selected_speed, st->selected_speed ? "x" : " (max)",
           st->read_delay_ms, st->spinup_ms, st->fail_ms);
    if (st->refuse_cd_speed_asc)
        printf("SET CD SPEED: refused with 5/%02X/00\n", st->refuse_cd_speed_asc);
    printf("bad sectors:");
    for (unsigned i = 0; i < st->bad_count; ++i)
        printf(" %d-%d", st->bad[i].from, st->bad[i].to);
    printf("%s\n", st->bad_count ? "" : " none");
    printf("table of contents: %s\n", st->toc.active ? "overridden" : "the image's");
    // Kept in a statement of its own so that play_state is read after this call has returned;
    // within one argument list C leaves that order open.
    int32_t pos = fakedrive_play_position_locked(st);
    printf("analog play: %s at LSN %d\n", play[st->play_state & 3], pos);
    fakedrive_unlock(st);
}

// Accepts a whole decimal text from 0 to max: "12x" fails on *end, "" on end == text, "-1" on the
// sign. *out is written even on failure, so the result must be checked before the value is used.
static int number(const char* text, long max, long* out)
{
    char* end;
    // strtol sets errno on overflow but does not clear it on success, so an old value would make a
    // good number fail.
    errno = 0;
    *out = strtol(text, &end, 10);
    return errno || end == text || *end || *out < 0 || *out > max ? -1 : 0;
}

// Goes in stages: init comes before the mapping because there may be no state yet; status, alias
// and bad lock for themselves and return; the rest have their arguments checked first and then run
// in one locked chain.
int main(int argc, char** argv)
{
    if (argc < 3) {
        fputs(usage, stderr);
        return 2;
    }
    const char* dir = argv[1];
    const char* cmd = argv[2];
    const char* value = argc > 3 ? argv[3] : NULL;

    if (strcmp(cmd, "init") == 0) {
        // The result is ignored since the directory may well exist already, as on a second init.
        mkdir(dir, 0777);
        // value is NULL when no DEVICE was given. The result is an errno number, or 0 on success.
        int rc = fakedrive_state_create(dir, value);
        if (rc) {
            fprintf(stderr, "fakedrive-ctl: %s: %s\n", dir, strerror(rc));
            return 1;
        }
        return 0;
    }

    struct fakedrive_state* st = fakedrive_state_map(dir);
    if (!st) {
        fprintf(stderr, "fakedrive-ctl: %s/state: %s (run 'fakedrive-ctl %s init' first)\n", dir,
                strerror(errno), dir);
        return 1;
    }
    if (strcmp(cmd, "status") == 0) {
        print_status(st);
        return 0;
    }
    if (strcmp(cmd, "alias") == 0) {
        // A name as long as the field is refused, because snprintf below would cut it short to
        // make room for the terminating null.
        if (!value || strlen(value) >= sizeof st->alias ||
            (value[0] != '/' && strcmp(value, "-"))) {
            fputs("fakedrive-ctl: alias needs an absolute path, or -\n", stderr);
            return 2;
        }
        if (fakedrive_lock(st))
            return 1;
        // "-" is stored as the empty string, which print_status takes to mean that there is no
        // alias.
        snprintf(st->alias, sizeof st->alias, "%s", strcmp(value, "-") ? value : "");
        fakedrive_unlock(st);
        return 0;
    }
    if (strcmp(cmd, "bad") == 0) {
        if (!value || parse_ranges(value, st) != 0) {
            fprintf(stderr, "fakedrive-ctl: bad FROM-TO,... (LSNs, at most %d ranges)\n",
                    FAKEDRIVE_MAX_BAD_RANGES);
            return 2;
        }
        return 0;
    }

    char cue[PATH_MAX] = "";
    long n = 0;
    int needs_cue = strcmp(cmd, "insert") == 0 || strcmp(cmd, "swap") == 0;
    int needs_number = strcmp(cmd, "delay") == 0 || strcmp(cmd, "failtime") == 0 ||
                       strcmp(cmd, "maxspeed") == 0 || strcmp(cmd, "spinup") == 0 ||
                       strcmp(cmd, "busy") == 0 || strcmp(cmd, "ua") == 0 ||
                       strcmp(cmd, "cdspeed") == 0;
    // realpath makes the name absolute, as the state outlasts this process and its working
    // directory. It also fails on a missing file, so a mistyped CUE is caught before the drive
    // changes.
    if (needs_cue && (!value || !realpath(value, cue))) {
        fprintf(stderr, "fakedrive-ctl: %s: %s\n", value ? value : "CUE missing",
                value ? strerror(errno) : "");
        return 2;
    }
    // One broad limit for all of these; busy, ua and cdspeed are narrowed in the chain below. In
    // milliseconds it is 1000 s.
    if (needs_number && (!value || number(value, 1000000, &n) != 0)) {
        fprintf(stderr, "fakedrive-ctl: %s needs a number\n", cmd);
        return 2;
    }
    if (fakedrive_lock(st)) {
        fprintf(stderr, "fakedrive-ctl: cannot lock %s/state\n", dir);
        return 1;
    }
    int ok = 1;
    // The number limits sit in the same test as the name, so a value out of range falls through to
    // the last else and changes nothing. The digits given to cdspeed are meant as hexadecimal but
    // were parsed as decimal, so 20 is mapped to 0x20 instead of being stored as 0x14.
    if (strcmp(cmd, "insert") == 0)
        fakedrive_insert_locked(st, cue);
    else if (strcmp(cmd, "swap") == 0)
        fakedrive_swap_locked(st, cue);
    else if (strcmp(cmd, "remove") == 0)
        fakedrive_remove_locked(st);
    else if (strcmp(cmd, "open") == 0)
        fakedrive_open_tray_locked(st);
    else if (strcmp(cmd, "close") == 0)
        fakedrive_close_tray_locked(st);
    else if (strcmp(cmd, "button") == 0)
        fakedrive_press_button_locked(st);
    else if (strcmp(cmd, "unplug") == 0)
        fakedrive_unplug_locked(st);
    else if (strcmp(cmd, "plug") == 0)
        fakedrive_plug_locked(st);
    else if (strcmp(cmd, "delay") == 0)
        st->read_delay_ms = (uint32_t)n;
    else if (strcmp(cmd, "failtime") == 0)
        st->fail_ms = (uint32_t)n;
    else if (strcmp(cmd, "maxspeed") == 0)
        st->max_speed = (uint32_t)n;
    else if (strcmp(cmd, "spinup") == 0)
        st->spinup_ms = (uint32_t)n;
    else if (strcmp(cmd, "busy") == 0 && n <= FAKEDRIVE_BUSY_ALL)
        st->busy = (uint8_t)n;
    else if (strcmp(cmd, "ua") == 0 && n <= 1)
        st->unit_attention_knob = (uint8_t)n;
    else if (strcmp(cmd, "cdspeed") == 0 && (n == 0 || n == 20 || n == 24))
        st->refuse_cd_speed_asc = (uint8_t)(n == 20 ? 0x20 : n == 24 ? 0x24 : 0);
    else
        ok = 0;
    // Comes before ok is looked at, so the usage exit does not leave the lock held.
    fakedrive_unlock(st);
    if (!ok) {
        fputs(usage, stderr);
        return 2;
    }
    return 0;
}
