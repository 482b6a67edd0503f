"""The real window's preview, batch and undo beside the floor, as a person with
a screen reader meets them: the program runs under an X server with a window
manager and Qt's accessibility bridge on; each run starts with a click on the
button (or Return on the confirmation) sent straight to the X server (XTEST), and ends when
the accessibility bus reports the status line's new text. The floor
(window_floor) does the same system calls alone, in a process of its own.
Program and floor take turns at going first. A ten-file preview measured the
same way gives the harness's own latency, which the preview's ratio leaves out.

The check before a batch is timed from the click on 执行修改 until its
question is on the screen (less the same for a ten-file folder). Beside the
floors of each step stands the listing alone, the floor of the preview and of
the check: what it costs to be told the names once.

Run by scripts/bench-window inside an X session and a D-Bus session:
    window_run.py PROGRAM FLOOR BENCH_DIR SIZE...
    window_run.py PROGRAM FLOOR BENCH_DIR --folder FOLDER COUNT   (a folder made elsewhere: a stick)
KESTOVA_WINDOW_ONLY=preview times the preview and its floors alone.
KESTOVA_WINDOW_BEFORE, a shell command, runs before each timed step on either
side (to remount a stick, so that every step starts with cold caches).
KESTOVA_WINDOW_ROUNDS sets the rounds (default 16, and 6 from a million files):
the same renames on the same disk can take a tenth longer from one run to the
next, and on a shared machine the same loop of arithmetic a half longer. Each
round's program run is set against the floor's run beside it, and the median of
those ratios is the figure, so what drifts over seconds is taken off.
"""

import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

import pyatspi
from gi.repository import GLib
from Xlib import X, XK
from Xlib import display as xdisplay
from Xlib.ext import xtest


def note(*args):
    if os.environ.get("KESTOVA_WINDOW_RUN_DEBUG"):
        print(*args, file=sys.stderr, flush=True)


def xdotool(*args, timeout=None):
    return subprocess.run(["xdotool", *args], check=True, capture_output=True, text=True,
                          timeout=timeout).stdout.strip()


def find(node, test, depth=0):
    if test(node):
        return node
    if depth > 12:
        return None
    for i in range(node.childCount):
        found = find(node.getChildAtIndex(i), test, depth + 1)
        if found is not None:
            return found
    return None


class Window:
    """One running Kestova in its own working folder, found on the bus."""

    def __init__(self, program, folder):
        self.work = tempfile.mkdtemp(prefix="kestova-window-")
        with open(os.path.join(self.work, "kestova_config.json"), "w", encoding="utf-8") as f:
            json.dump({"folder": folder, "connector": "_"}, f, ensure_ascii=False)
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        self.process = subprocess.Popen([program], cwd=self.work, env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Clicks and keys go straight to the X server: a helper process started
        # for each would add its own start to every time.
        self.x = xdisplay.Display()
        self.app = None
        for _ in range(600):
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                child = desktop.getChildAtIndex(i)
                if child is not None and child.name.lower().startswith("kestova"):
                    self.app = child
            if self.app is not None and self.app.childCount > 0:
                break
            time.sleep(0.1)
        note("found", self.app)
        self.buttons = {name: find(self.app, lambda n, name=name: n.getRoleName() == "push button"
                                   and n.name == name)
                        for name in ("生成预览", "执行修改", "撤销上次操作")}
        self.field("前缀", "trip")

    def field(self, name, text):
        entry = find(self.app, lambda n: n.getRoleName() == "text" and n.name == name)
        entry.queryEditableText().setTextContents(text)

    def click(self, button):
        """Clicks the button through the X server; returns the moment of the click."""
        x, y, w, h = self.buttons[button].queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        xtest.fake_input(self.x, X.MotionNotify, x=x + w // 2, y=y + h // 2)
        self.x.sync()
        at = time.monotonic()
        xtest.fake_input(self.x, X.ButtonPress, 1)
        xtest.fake_input(self.x, X.ButtonRelease, 1)
        self.x.sync()
        return at

    def clients(self):
        root = self.x.screen().root
        atom = self.x.intern_atom("_NET_CLIENT_LIST")
        prop = root.get_full_property(atom, X.AnyPropertyType)
        return set(prop.value) if prop is not None else set()

    def title_of(self, window_id):
        try:
            window = self.x.create_resource_object("window", window_id)
            prop = window.get_full_property(self.x.intern_atom("_NET_WM_NAME"), X.AnyPropertyType)
            return prop.value.decode("utf-8", "replace") if prop is not None else ""
        except Exception:  # a window that went meanwhile
            return ""

    def wait_client(self, title, before, limit=900):
        """The id of a window titled title that was not among before, once the window manager has it."""
        end = time.monotonic() + limit
        while time.monotonic() < end:
            for window_id in self.clients() - before:
                if self.title_of(window_id) == title:
                    return window_id
            time.sleep(0.0005)
        raise RuntimeError("no window " + title)

    def press_key(self, name):
        key = self.x.keysym_to_keycode(XK.string_to_keysym(name))
        xtest.fake_input(self.x, X.KeyPress, key)
        xtest.fake_input(self.x, X.KeyRelease, key)
        self.x.sync()

    def activate(self, window_id):
        # The window manager now and then misses an activation: tried again.
        for attempt in range(10):
            try:
                xdotool("windowactivate", "--sync", str(window_id), timeout=5)
                return
            except (subprocess.TimeoutExpired, subprocess.CalledProcessError) as error:
                note("activation missed", attempt, error)
        raise RuntimeError("could not activate a window")

    def check(self, title):
        """Seconds from the click on 执行修改 until the question is on the screen; answered no."""
        before = self.clients()
        at = self.click("执行修改")
        box = self.wait_client(title, before)
        took = time.monotonic() - at
        self.activate(box)
        self.press_key("Escape")
        while box in self.clients():
            time.sleep(0.005)
        return took

    def press_return(self):
        at = time.monotonic()
        key = self.x.keysym_to_keycode(XK.string_to_keysym("Return"))
        xtest.fake_input(self.x, X.KeyPress, key)
        xtest.fake_input(self.x, X.KeyRelease, key)
        self.x.sync()
        return at

    def timed(self, start, expected):
        """Seconds from start() until the status line reads expected."""
        seen = {}
        loop = GLib.MainLoop()

        def on_name(event):
            at = time.monotonic()
            name = event.source.name
            note("name", repr(name))
            if name == expected and "at" not in seen:
                seen["at"] = at
                loop.quit()

        pyatspi.Registry.registerEventListener(on_name, "object:property-change:accessible-name")
        began = {}

        def go():
            try:
                began["at"] = start()
            except Exception as error:  # ends the wait instead of leaving it to the timeout
                began["error"] = error
                loop.quit()
            return False

        GLib.idle_add(go)
        GLib.timeout_add_seconds(900, loop.quit)
        loop.run()
        pyatspi.Registry.deregisterEventListener(on_name, "object:property-change:accessible-name")
        if "error" in began:
            raise began["error"]
        if "at" not in seen:
            raise RuntimeError("the status line never read " + expected)
        return seen["at"] - began["at"]

    def preview(self, count):
        return self.timed(lambda: self.click("生成预览"), f"预览生成完成，共 {count} 个文件")

    def confirmed(self, button, title, expected, asked=None):
        """Seconds from the answer 是 until the status line reads expected; asked,
        when given, gets the seconds from the click until the question was on the screen."""
        def start():
            before = self.clients()
            at = self.click(button)
            box = self.wait_client(title, before)
            if asked is not None:
                asked.append(time.monotonic() - at)
            self.activate(box)
            # From the answer on, as the user waits for the result.
            return self.press_return()
        return self.timed(start, expected)

    def peak_mib(self):
        """The program's high-water mark of resident memory so far, in MiB."""
        with open(f"/proc/{self.process.pid}/status", encoding="utf-8") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024
        return float("nan")

    def close(self):
        self.process.terminate()
        self.process.wait()


def floor(floor_program, what, folder):
    out = subprocess.run([floor_program, what, folder], check=True, capture_output=True, text=True).stdout
    return float(out.strip())


def before_step():
    command = os.environ.get("KESTOVA_WINDOW_BEFORE")
    if command:
        subprocess.run(command, shell=True, check=True)


def main():
    program, floor_program, base = sys.argv[1:4]
    rest = sys.argv[4:]
    if rest[:1] == ["--folder"]:
        folders = [(rest[1], int(rest[2]))]
    else:
        folders = [(None, int(s)) for s in rest] or [(None, 100_000)]
    only_preview = os.environ.get("KESTOVA_WINDOW_ONLY") == "preview"
    # Ten files and eleven in turn, so that each preview changes the status line.
    small = [subprocess.run([floor_program, "make", base, str(n)], check=True, capture_output=True,
                            text=True).stdout.strip() for n in (10, 11)]
    window = Window(program, small[0])
    samples, checks = [], []
    for i in range(11):
        window.field("文件夹位置", small[i % 2])
        samples.append(window.preview(10 + i % 2))
        checks.append(window.check("确认操作"))
    latency = statistics.median(samples[1:])
    check_latency = statistics.median(checks[1:])
    window.close()
    print(f"harness latency: a ten-file preview {latency * 1e3:.0f} ms,"
          f" a ten-file check until its question {check_latency * 1e3:.0f} ms")
    print(f"{'files':>9} {'preview':>9} {'floor':>9} {'ratio':>6} {'listing':>9} {'ratio':>6}"
          f" {'check':>9} {'ratio':>6} {'batch':>9} {'floor':>9} {'ratio':>6}"
          f" {'undo':>9} {'floor':>9} {'ratio':>6}")
    for folder, count in folders:
        if folder is None:
            folder = subprocess.run([floor_program, "make", base, str(count)], check=True,
                                    capture_output=True, text=True).stdout.strip()
        # An interrupted run leaves renamed files behind, and every later run
        # would then time longer names without a word.
        if any(name.startswith("trip_") for name in os.listdir(folder)):
            sys.exit(f"{folder} holds files an interrupted run renamed (trip_…): put them back first")
        window = Window(program, folder)
        times = {k: [] for k in ("preview", "check", "batch", "undo",
                                 "f_listing", "f_preview", "f_batch", "f_undo")}
        rounds = int(os.environ.get("KESTOVA_WINDOW_ROUNDS", 0)) or (6 if count >= 1_000_000 else 16)
        # A folder not looked at for a while is read from the disk first: both go warm.
        floor(floor_program, "preview", folder)

        # Each run starts with the disk quiet: the changes a run leaves to be
        # written are not charged to the next, whichever side it is (the
        # program's first flush would otherwise wait for the floor's renames).
        def ours():
            if only_preview:
                # The status line must change for its new text to be reported: a small preview first.
                window.field("文件夹位置", small[0])
                window.preview(10)
                window.field("文件夹位置", folder)
            os.sync()
            before_step()
            times["preview"].append(window.preview(count))
            if only_preview:
                return
            os.sync()
            before_step()
            times["batch"].append(window.confirmed("执行修改", "确认操作", f"✓ 成功重命名 {count} 个文件",
                                                   asked=times["check"]))
            os.sync()
            times["undo"].append(window.confirmed("撤销上次操作", "确认撤销", f"✓ 成功撤销 {count} 个文件"))

        def theirs():
            for what in ("listing", "preview") if only_preview else ("listing", "preview", "batch", "undo"):
                os.sync()
                before_step()
                times["f_" + what].append(floor(floor_program, what, folder))

        for r in range(rounds):
            for run in ((ours, theirs) if r % 2 == 0 else (theirs, ours)):
                run()
        peak = window.peak_mib()
        window.close()
        for k, v in times.items():
            print(f"  {k:>9}: " + " ".join(f"{t:.3f}" for t in v))
        nan = float("nan")
        m = {k: statistics.median(v) if v else nan for k, v in times.items()}

        # Each round's own ratio: the program against the floor's run beside it.
        def ratio(ours, theirs, shift=0.0):
            pairs = list(zip(times[ours], times[theirs]))
            return statistics.median((o - shift) / t for o, t in pairs) if pairs else nan

        r = {"preview": ratio("preview", "f_preview", latency),
             "preview_listing": ratio("preview", "f_listing", latency),
             "check_listing": ratio("check", "f_listing", check_latency),
             "batch": ratio("batch", "f_batch"), "undo": ratio("undo", "f_undo")}
        print(f"{count:>9} {m['preview'] - latency:>9.3f} {m['f_preview']:>9.3f} {r['preview']:>6.3f}"
              f" {m['f_listing']:>9.3f} {r['preview_listing']:>6.3f}"
              f" {m['check'] - check_latency:>9.3f} {r['check_listing']:>6.3f}"
              f" {m['batch']:>9.3f} {m['f_batch']:>9.3f} {r['batch']:>6.3f}"
              f" {m['undo']:>9.3f} {m['f_undo']:>9.3f} {r['undo']:>6.3f}", flush=True)
        print(f"window preview {count} files: {r['preview']:.3f} of the floor,"
              f" {r['preview_listing']:.3f} of the listing alone (after the harness's latency)")
        if not only_preview:
            print(f"window check {count} files: {r['check_listing']:.3f} of the listing alone"
                  f" (after the harness's latency)")
            print(f"window batch {count} files: {r['batch']:.3f} of the floor")
            print(f"window undo {count} files: {r['undo']:.3f} of the floor", flush=True)
        print(f"window peak memory {count} files: {peak:.0f} MiB resident at most, the whole program", flush=True)


if __name__ == "__main__":
    main()
