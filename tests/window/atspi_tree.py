#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The real player as a screen reader sees it, through the AT-SPI client library (pyatspi).

Run under dbus-run-session: starts its own X server (Xvfb) with a window manager (openbox),
the player on a silent disc image named as the demo disc is (three one-minute tracks, so
nothing ends while it runs) with Qt's AT-SPI bridge on, then checks the accessibility tree
(roles, names, descriptions, states), that a new track is announced and the ticking labels
stay quiet, and that pressing Pause over AT-SPI pauses.
Usage: atspi_tree.py PLAYER
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import GLib  # noqa: E402
import pyatspi  # noqa: E402

DEADLINE = 60.0  # seconds for any one condition; a loaded two-core machine builds meanwhile


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def wait_for(what, condition):
    """Polls condition() (letting AT-SPI events in) until it gives a true value."""
    end = time.monotonic() + DEADLINE
    while time.monotonic() < end:
        while GLib.MainContext.default().iteration(False):
            pass
        try:
            value = condition()
        except Exception:  # an object that went away while being read: ask again
            value = None
        if value:
            return value
        time.sleep(0.05)
    fail("timed out waiting for " + what)


def start_x_server():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
        pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        number = pipe.readline().strip()
    if not number:
        fail("Xvfb did not start")
    return server, ":" + number


def start_window_manager(display):
    """openbox, so the player's window becomes the active one, as on a desktop: announcements
    are made for the window in use only."""
    env = dict(os.environ, DISPLAY=display)
    manager = subprocess.Popen(["openbox", "--sm-disable"], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def running():
        probe = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env,
                               capture_output=True, text=True)
        return "window id" in probe.stdout

    end = time.monotonic() + DEADLINE
    while not running():
        if time.monotonic() > end:
            fail("openbox did not start")
        time.sleep(0.1)
    return manager


def walk(node):
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def find_app(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def press(node):
    action = node.queryAction()
    action.doAction([action.getName(i) for i in range(action.nActions)].index("Press"))


def states(node):
    return node.getState()


TRACK_ONE = "Birinci Parça"


def write_disc(folder):
    """Three silent minutes, written sparse, named in the cue sheet's CD-TEXT."""
    with open(os.path.join(folder, "silence.bin"), "wb") as image:
        image.truncate(3 * 60 * 44100 * 4)
    cue = os.path.join(folder, "silence.cue")
    with open(cue, "w", encoding="utf-8") as sheet:
        sheet.write('TITLE "Demo Disc"\nPERFORMER "Zeltrix"\nFILE "silence.bin" BINARY\n')
        for track, name in enumerate([TRACK_ONE, "İkinci Parça", "Üçüncü Parça"], start=1):
            sheet.write('  TRACK %02d AUDIO\n    TITLE "%s"\n    INDEX 01 %02d:00:00\n'
                        % (track, name, track - 1))
    return cue


def main():
    player = sys.argv[1]
    home = tempfile.mkdtemp(prefix="zeltrix-atspi-")
    cue = write_disc(home)
    x_server, display = start_x_server()
    try:
        manager = start_window_manager(display)
    except SystemExit:
        x_server.terminate()
        raise
    env = dict(os.environ)
    env.update({
        "DISPLAY": display, "QT_QPA_PLATFORM": "xcb", "QT_ACCESSIBILITY": "1",
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_RUNTIME_DIR": home, "ZELTRIX_CATALOG": os.path.join(home, "zeltrix.ini"),
        "ZELTRIX_MUSICBRAINZ": "off",
    })
    program = subprocess.Popen([player, "--offline", "--device", cue], env=env)
    try:
        check(program)
    finally:
        program.terminate()
        try:
            program.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            program.kill()
        manager.terminate()
        manager.wait()
        x_server.terminate()
        x_server.wait()
        shutil.rmtree(home, ignore_errors=True)
    print("PASS")


def check(program):
    app = wait_for("the player on the accessibility bus", lambda: find_app(program.pid))
    frame = wait_for("the main window", lambda: next(
        (c for c in (app.getChildAtIndex(i) for i in range(app.childCount))
         if c is not None and c.getRole() == pyatspi.ROLE_FRAME), None))

    def named(name):
        return next((n for n in walk(frame) if n.name == name), None)

    # The disc loaded and playing: the artist's label shows it, and Pause can be pressed.
    wait_for("the disc's artist", lambda: named("Zeltrix"))
    pause = wait_for("Duraklat", lambda: named("Duraklat"))
    wait_for("Duraklat enabled", lambda: states(pause).contains(pyatspi.STATE_SENSITIVE))

    title = TRACK_ONE
    if frame.name != title:
        fail("the frame is named %r, not by its caption %r" % (frame.name, title))

    buttons = ["Çal", "Duraklat", "Durdur", "Önceki Parça", "Geri Sar", "İleri Sar",
               "Sonraki Parça", "CD yi Çıkart/Yerleştir", "Parça süresini ileri say",
               "Parça süresini geri say", "Parçaları sıra ile çal", "Parçayı sürekli çal",
               "CD süresini ileri say", "CD süresini geriye say", "CD yi bir kez çal",
               "CD yi sürekli Çal", "Cd Kataloğu", "Ses Ayarları", "Çıkış"]
    for name in buttons:
        node = named(name)
        if node is None:
            fail("no control named %r" % name)
        if node.getRole() not in (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_RADIO_BUTTON):
            fail("%r is a %s" % (name, node.getRoleName()))
        action = node.queryAction()
        if "Press" not in [action.getName(i) for i in range(action.nActions)]:
            fail("%r cannot be pressed" % name)
    for name in ["Play", "Pause", "Stop", "Sanatcı", "CD Başlığı"]:
        if named(name) is not None:
            fail("a control is still named %r" % name)

    # Mode buttons: radio buttons, the chosen one checked.
    for name, checked in [("CD yi bir kez çal", True), ("CD yi sürekli Çal", False),
                          ("Parça süresini ileri say", True), ("CD süresini geriye say", False)]:
        node = named(name)
        if node.getRole() != pyatspi.ROLE_RADIO_BUTTON:
            fail("%r is a %s" % (name, node.getRoleName()))
        if states(node).contains(pyatspi.STATE_CHECKED) != checked:
            fail("%r is %schecked" % (name, "not " if checked else ""))
    for name in ["Çal", "Duraklat", "Çıkış"]:
        if named(name).getRole() != pyatspi.ROLE_PUSH_BUTTON:
            fail("%r is a %s" % (name, named(name).getRoleName()))

    # Labels: the text shown as the name, the hint as the description.
    for name, description in [("Zeltrix", "Sanatcı"), ("Demo Disc", "CD Başlığı")]:
        label = next((n for n in walk(frame)
                      if n.name == name and n.getRole() == pyatspi.ROLE_LABEL), None)
        if label is None:
            fail("no label reads %r" % name)
        if label.description != description:
            fail("the label %r is described as %r" % (name, label.description))
    # The list reads as its chosen line (Qt's way with combo boxes), described as what it is.
    if not any(n.getRole() == pyatspi.ROLE_COMBO_BOX and n.description == "Parça listesi"
               and n.name == "1: (01:00) " + TRACK_ONE for n in walk(frame)):
        fail("no track list: %s" % [(n.name, n.getRoleName()) for n in walk(frame)])

    # A new track is announced as a notification shown with the list's line for the track: the
    # event Orca speaks wherever the focus is (its default script's onShowingChanged). The
    # track's number and name change with it; the time, the clock and the marquee change under
    # the reader without a word.
    time_label = next(n for n in walk(frame) if n.description == "Süre")
    changes = []
    notices = []

    def heard(event):
        if event.source is not None and event.source.getRole() == pyatspi.ROLE_LABEL:
            changes.append((event.source.description, event.source.name))

    def shown(event):
        if (event.detail1 == 1 and event.source is not None
                and event.source.getRole() == pyatspi.ROLE_NOTIFICATION):
            notices.append(event.source.name)

    pyatspi.Registry.registerEventListener(heard, "object:property-change:accessible-name")
    pyatspi.Registry.registerEventListener(shown, "object:state-changed:showing")
    press(named("Sonraki Parça"))
    wait_for("the next track announced", lambda: "2: (01:00) İkinci Parça" in notices)
    wait_for("its name shown", lambda: ("Parça adı", "İkinci Parça") in changes)
    wait_for("its number shown", lambda: ("Parça sayısı ve çalan parça", "Parça :3 : 02")
             in changes)
    first = time_label.name
    wait_for("the time to move on", lambda: time_label.name != first)
    second = time_label.name
    wait_for("the time to move on again", lambda: time_label.name != second)
    pyatspi.Registry.deregisterEventListener(heard, "object:property-change:accessible-name")
    pyatspi.Registry.deregisterEventListener(shown, "object:state-changed:showing")
    noisy = [d for d, _ in changes if d in ("Süre", "Saat", "Çalma göstergesi")]
    if noisy:
        fail("ticking labels announced %d changes: %s" % (len(noisy), sorted(set(noisy))))
    if notices.count("2: (01:00) İkinci Parça") != 1 or len(notices) != 1:
        fail("announced %s for one new track" % notices)

    # Pressed over AT-SPI, Pause pauses: it goes down and Next is no longer enabled.
    press(pause)
    wait_for("Duraklat checked", lambda: states(pause).contains(pyatspi.STATE_CHECKED))
    next_button = named("Sonraki Parça")
    wait_for("Sonraki Parça disabled",
             lambda: not states(next_button).contains(pyatspi.STATE_SENSITIVE))


if __name__ == "__main__":
    main()
