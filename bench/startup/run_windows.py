#!/usr/bin/env python3
"""Windows start-up benchmark under wine64: time from exec to the webview's
first navigation to the app origin, beside a bare Win32 window program.

The desktop program runs with the fake WebView2 loader of its tests (which
records when "http://qor.localhost/" is navigated to and then closes the
window), so this measures our own start-up path: window, environment and
controller creation, the service-worker reset and the first navigation. A
real runtime adds its browser processes on top. Both programs share one
Xvfb display and one wine prefix whose wineserver stays up for the run.

  bench/startup/run_windows.py [--runs N] [--build build-win64]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from run import start_display

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def timed(argv, env, record, marker):
    if os.path.exists(record):
        os.remove(record)
    start = time.time_ns()
    proc = subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    for line in open(record, encoding="utf-8", errors="replace").read().splitlines() if os.path.exists(record) else []:
        if line.startswith(marker + " "):
            return (int(line.split()[1]) - start) / 1e6
    raise RuntimeError("%s never reached %r (exit %d)" % (argv[1], marker, proc.returncode))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--build", default=os.path.join(ROOT, "build-win64"))
    args = parser.parse_args()

    studio = os.path.join(args.build, "bin", "qor_studio.exe")
    fake = os.path.join(args.build, "qor_studio", "fake_webview2", "normal", "WebView2Loader.dll")
    for path in (studio, fake):
        if not os.path.exists(path):
            sys.exit("missing %s (run scripts/build.sh first)" % path)

    work = tempfile.mkdtemp(prefix="qor-bench-win-")
    xvfb = None
    env = dict(os.environ, WINEPREFIX=os.path.join(work, "prefix"), WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=")
    try:
        bare = os.path.join(work, "bare_win32_window.exe")
        subprocess.check_call(["x86_64-w64-mingw32-gcc", "-O2", "-mwindows", "-static", "-o", bare,
                               os.path.join(ROOT, "bench", "startup", "bare_win32_window.c")])
        os.makedirs(os.path.join(work, "studio"))
        shutil.copy(studio, os.path.join(work, "studio", "qor_studio.exe"))
        shutil.copy(fake, os.path.join(work, "studio", "WebView2Loader.dll"))

        xvfb, display = start_display()
        env["DISPLAY"] = display
        subprocess.run([WINE, "wineboot", "--init"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run([WINESERVER, "-w"], env=env)
        subprocess.Popen([WINESERVER, "-p"], env=env).wait()  # stays up for the whole run

        record = os.path.join(work, "record.txt")
        env["QOR_FAKE_WEBVIEW2_LOG"] = windows_path(record)
        studio_ms, bare_ms = [], []
        for _ in range(args.runs):  # interleaved so that machine load hits both alike
            bare_ms.append(timed([WINE, bare, windows_path(record)], env, record, "shown"))
            studio_ms.append(timed([WINE, os.path.join(work, "studio", "qor_studio.exe")], env, record,
                                   "navigated-at"))
    finally:
        subprocess.run([WINESERVER, "-k"], env=env, stderr=subprocess.DEVNULL)
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)

    s, b = statistics.median(studio_ms), statistics.median(bare_ms)
    print("runs: %d each (wine64, fake WebView2 loader)" % args.runs)
    print("qor_studio.exe exec -> first Navigate of the app origin: median %.1f ms (%s)" %
          (s, ", ".join("%.0f" % v for v in studio_ms)))
    print("bare Win32 window exec -> window shown:                 median %.1f ms (%s)" %
          (b, ", ".join("%.0f" % v for v in bare_ms)))
    print("ratio: %.3fx (target at most 1.5x)" % (s / b))


if __name__ == "__main__":
    main()
