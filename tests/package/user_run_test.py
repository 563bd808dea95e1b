#!/usr/bin/python3
"""The README's run command, run as a new user runs it: `scripts/run` from the checkout,
with a fresh home, no display and no session bus. It installs what is missing, builds
what it starts and starts the program on a virtual display of its own; the program must
paint its main window (the first start's onboarding), save its document in the fresh
home and install its launcher there. The program is then ended as a desktop ends it.

Run by .ci/run after scripts/test; on a built tree the build is a no-op. Usage:
user_run_test.py [--limit SECONDS]  (the longest wait for the program to start)"""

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

APP_ID = "app.tidemark.TideWell"
PROGRAM = os.path.join(ROOT, "build", "tide-well")
START_LIMIT = 1800.0


def environ_of(pid):
    with open(f"/proc/{pid}/environ", "rb") as f:
        pairs = (item.split(b"=", 1) for item in f.read().split(b"\0") if b"=" in item)
        return {k.decode(): v.decode(errors="replace") for k, v in pairs}


def program_in_session(sid):
    """The pid of the started program among the processes of the run's session."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        pid = int(entry)
        try:
            if os.getsid(pid) == sid and os.path.realpath(f"/proc/{pid}/exe") == PROGRAM:
                return pid
        except OSError:
            continue
    return None


class UserRun(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="tide-user-run-")
        os.makedirs(os.path.join(self.home, "run"), mode=0o700)
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS")
               and not k.startswith("XDG_")}
        env.update({"HOME": self.home, "XDG_RUNTIME_DIR": os.path.join(self.home, "run")})
        self.log_path = os.path.join(self.home, "run.log")
        with open(self.log_path, "wb") as log:
            self.run_proc = subprocess.Popen([os.path.join(ROOT, "scripts", "run")], cwd=ROOT, env=env,
                                             stdout=log, stderr=log, start_new_session=True)

    def tearDown(self):
        if self.run_proc.poll() is None:
            os.killpg(self.run_proc.pid, signal.SIGTERM)
            try:
                self.run_proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                os.killpg(self.run_proc.pid, signal.SIGKILL)
                self.run_proc.wait()
        shutil.rmtree(self.home, ignore_errors=True)

    def log(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()[-3000:]

    def started(self):
        if self.run_proc.poll() is not None:
            raise desk.DeskError(f"scripts/run ended with {self.run_proc.returncode}:\n{self.log()}")
        return program_in_session(self.run_proc.pid)

    def test_the_run_command_starts_the_program_on_its_own_display(self):
        pid = desk.wait_for(self.started, START_LIMIT, 0.5, "scripts/run to start the program")
        # The display and bus are the ones scripts/run made: reach the program through them.
        program_env = desk.wait_for(lambda: environ_of(pid), 10, 0.2, "the program's environment")
        self.assertIn("DISPLAY", program_env)
        for key in ("DISPLAY", "XAUTHORITY"):
            if key in program_env:
                os.environ[key] = program_env[key]

        def main_window():
            out = desk._xdotool("search", "--all", "--onlyvisible", "--pid", str(pid), "--name",
                                f"^{desk.MAIN_TITLE}$", check=False).split()
            return out[0] if out else None

        win = desk.wait_for(main_window, 180, 0.5, "the main window")
        desk.wait_for(lambda: desk.window_painted(win), 180, 0.5, "the main window to paint")

        data = os.path.join(self.home, ".local", "share", APP_ID, "tide-well.json")
        desk.wait_for(lambda: os.path.isfile(data), 60, 0.2, "the document in the fresh home")
        launcher = os.path.join(self.home, ".local", "share", "applications", f"{APP_ID}.desktop")
        desk.wait_for(lambda: os.path.isfile(launcher), 60, 0.2, "the launcher in the fresh home")
        with open(launcher, encoding="utf-8") as f:
            self.assertIn(PROGRAM, f.read())

        # Ended as a desktop ends it: the program quits cleanly, and the run with it.
        os.kill(pid, signal.SIGTERM)
        self.assertEqual(self.run_proc.wait(timeout=60), 0, self.log())


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[1] == "--limit":
        START_LIMIT = float(sys.argv[2])
        del sys.argv[1:3]
    unittest.main(verbosity=2)
