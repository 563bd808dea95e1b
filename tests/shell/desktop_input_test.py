#!/usr/bin/python3
"""Typing on a Chinese desktop: under zh_CN.UTF-8 the diary's field 今日随笔 takes what is
typed and the window keeps drawing while it has focus, with each input method a Linux
user may have: none running, the X input method with no server behind it, IBus and
fcitx5 (each started the way a desktop session starts it, with the environment it sets).
IBus and fcitx5 compose Chinese from pinyin.

  desktop_input_test.py InputMethods.test_fcitx5      (one setup; all without a name)

Run by CTest under xvfb-run and dbus-run-session; TIDE_WELL_BIN and TIDE_HARNESS name the
built program and harness. With TIDE_DESKTOP_SHOTS set to a folder, the diary with the
typed text is kept there (diary-typing-<setup>.png)."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "desktop"))

import desk  # noqa: E402

BIN = os.environ.get("TIDE_WELL_BIN", os.path.join(ROOT, "build", "tide-well"))
HARNESS = os.environ.get("TIDE_HARNESS", os.path.join(ROOT, "build", "tide-harness"))
SHOTS = os.environ.get("TIDE_DESKTOP_SHOTS")
FIELD = "今日随笔"
LOCALE = {"LANG": "zh_CN.UTF-8", "LC_ALL": "zh_CN.UTF-8", "LANGUAGE": "zh_CN"}
# What a desktop session without an input method leaves: GTK chooses by the locale.
NO_IM = {"GTK_IM_MODULE": None, "QT_IM_MODULE": None, "XMODIFIERS": None, "IBUS_ADDRESS": None}

FCITX5_PROFILE = """[Groups/0]
Name=Default
Default Layout=us
DefaultIM=pinyin

[Groups/0/Items/0]
Name=keyboard-us
Layout=

[Groups/0/Items/1]
Name=pinyin
Layout=

[GroupOrder]
0=Default
"""
# Every field starts in Chinese, as a user who switched to pinyin has it.
FCITX5_CONFIG = """[Behavior]
ActiveByDefault=True
ShareInputState=All
"""


def field_box(app):
    _, _, box = app.find(FIELD, limit=60)
    return box


def changed_pixels(a, b):
    """Pixels that differ between two captures of the same size."""
    r = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], capture_output=True, text=True)
    try:
        return int(float(r.stderr.split()[0]))
    except (IndexError, ValueError):
        raise desk.DeskError(f"compare failed: {r.stderr.strip()}")


class InputMethod:
    """An input method daemon started in the program's home with the session's variables."""

    def __init__(self, argv, env, ready):
        self.argv, self.env, self.ready = argv, env, ready
        self.proc = None

    def start(self, app):
        env = app.env()
        env.update({k: v for k, v in self.env.items() if v is not None})
        log = open(os.path.join(app.home, "im.log"), "ab")
        try:
            self.proc = subprocess.Popen(self.argv, env=env, stdout=log, stderr=log, start_new_session=True)
        finally:
            log.close()
        desk.wait_for(lambda: self.proc.poll() is not None or self.ready(app, env), 60, 0.2,
                      f"{self.argv[0]} to start")
        if self.proc.poll() is not None:
            raise desk.DeskError(f"{self.argv[0]} ended with {self.proc.returncode}:\n{app.log('im.log')[-2000:]}")

    def stop(self):
        if self.proc and self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()


def xim_server_up(name):
    def ready(app, env):
        r = subprocess.run(["xprop", "-root", "XIM_SERVERS"], capture_output=True, text=True, env=env)
        return f"@server={name}" in r.stdout
    return ready


def ibus_ready(app, env):
    # Choosing the engine may answer with a timeout while the engine starts: what counts
    # is the engine the daemon then has.
    subprocess.run(["ibus", "engine", "libpinyin"], capture_output=True, text=True, env=env, timeout=60)
    r = subprocess.run(["ibus", "engine"], capture_output=True, text=True, env=env, timeout=60)
    return r.stdout.strip() == "libpinyin" and xim_server_up("ibus")(app, env)


def fcitx5_ready(app, env):
    # Asked by name before the daemon owns it, the session bus would start a second fcitx5
    # of its own (the package's activation file), and the two fight over the name.
    owned = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                            "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:org.fcitx.Fcitx5"],
                           capture_output=True, text=True, env=env)
    if "boolean true" not in owned.stdout:
        return False
    r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.fcitx.Fcitx5", "/controller",
                        "org.fcitx.Fcitx.Controller1.CurrentInputMethod"], capture_output=True, text=True, env=env)
    return r.returncode == 0 and xim_server_up("fcitx")(app, env)


IBUS_ENV = {"GTK_IM_MODULE": "ibus", "QT_IM_MODULE": "ibus", "XMODIFIERS": "@im=ibus", "GSETTINGS_BACKEND": "memory"}
FCITX5_ENV = {"GTK_IM_MODULE": "fcitx", "QT_IM_MODULE": "fcitx", "XMODIFIERS": "@im=fcitx"}


class InputMethods(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tz = desk.daytime_zone()
        cls.data = desk.onboarded_folder(HARNESS, cls.tz)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.data, True)

    def type_into_the_diary(self, name, env, typed, expect, im=None, prepare=None):
        with desk.App(BIN, data=self.data, tz=self.tz, receipts_seen=True, env={**LOCALE, **NO_IM, **env}) as app:
            if prepare:
                prepare(app)
            if im:
                im.start(app)
                self.addCleanup(im.stop)
            app.start(limit=120)
            win = app.show_main(limit=120)
            desk.wait_for(lambda: app.painted(win), 120, 0.2, "the page to paint")
            app.click("日记本", limit=60)
            x, y, w, h = field_box(app)
            wx, wy, _, _ = app.geometry(win)
            # The diary gives its field the focus; a click there is what a user does too.
            desk._xdotool("mousemove", "--sync", str(x + w // 2), str(y + h // 2))
            desk._xdotool("click", "1")
            work = tempfile.mkdtemp(prefix="tide-desk-input-")
            self.addCleanup(shutil.rmtree, work, True)
            crop = f"{w}x{h}+{x - wx}+{y - wy}"
            shots = iter(range(1_000_000))

            def field_picture():
                full, part = (os.path.join(work, f"{next(shots)}{k}.png") for k in ("w", "f"))
                app.capture(win, full)
                subprocess.run(["convert", full, "-crop", crop, "+repage", part], check=True)
                return full, part

            # Before typing, the field has come to rest (the diary's opening has ended; a
            # blinking caret is a few pixels).
            last = [field_picture()]

            def at_rest():
                now = field_picture()
                still = changed_pixels(last[0][1], now[1]) < 100
                last[0] = now
                return still

            desk.wait_for(at_rest, 60, 0.3, "the diary to come to rest")
            before = last[0]

            desk._xdotool("type", "--delay", "60", typed)
            if im:
                desk._xdotool("key", "space")  # takes the first candidate
            got = desk.wait_for(lambda: (app.text_of(FIELD) or "").strip() == expect and app.text_of(FIELD), 60,
                                0.2, f"{expect!r} in {FIELD}")
            self.assertEqual(got.strip(), expect)

            # The window draws what was typed: a picture taken now differs from the one
            # taken before, inside the field.
            after = [None]

            def redrawn():
                after[0] = field_picture()
                return changed_pixels(before[1], after[0][1]) > 200

            desk.wait_for(redrawn, 30, 0.3, "the window to draw the typed text")
            print(f"[{name}] typed {typed!r}, the field holds {got!r}", flush=True)
            if SHOTS:
                os.makedirs(SHOTS, exist_ok=True)
                shutil.copyfile(after[0][0], os.path.join(SHOTS, f"diary-typing-{name}.png"))
            self.assertIsNone(app.proc.poll())

    def test_no_input_method(self):
        self.type_into_the_diary("none", {}, "hello duz", "hello duz")

    def test_xim_without_a_server(self):
        # The X input method chosen with nothing behind it (as GTK does by itself for
        # Chinese locales when no other module is installed).
        self.type_into_the_diary("xim", {"GTK_IM_MODULE": "xim", "XMODIFIERS": "@im=none"}, "hello duz", "hello duz")

    def test_ibus(self):
        im = InputMethod(["ibus-daemon", "--xim", "--replace", "--panel=disable"], IBUS_ENV,
                         ibus_ready)
        self.type_into_the_diary("ibus", IBUS_ENV, "nihao", "你好", im=im)

    def test_fcitx5(self):
        def prepare(app):
            folder = os.path.join(app.home, "config", "fcitx5")
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "profile"), "w", encoding="utf-8") as f:
                f.write(FCITX5_PROFILE)
            with open(os.path.join(folder, "config"), "w", encoding="utf-8") as f:
                f.write(FCITX5_CONFIG)

        im = InputMethod(["fcitx5", "--replace"], FCITX5_ENV, fcitx5_ready)
        self.type_into_the_diary("fcitx5", FCITX5_ENV, "nihao", "你好", im=im, prepare=prepare)


if __name__ == "__main__":
    unittest.main(verbosity=2)
