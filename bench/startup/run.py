#!/usr/bin/env python3
"""Start-up benchmark: time from exec to the app origin's first document served.

Compares the desktop program (a local-service build, read through its automation
socket) with a bare WebKitGTK window that serves the same index.html from a
custom scheme. Each run gets fresh XDG folders; both share one Xvfb display.

  bench/startup/run.py [--runs N] [--studio build/bin/qor_studio] [--page build/ui-dist/index.html]
"""
import argparse
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def start_display():
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
        pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
    os.close(write_fd)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_fd, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not report a display")
        number += chunk
    os.close(read_fd)
    return xvfb, ":" + number.decode().strip()


def environment(display, home):
    env = dict(os.environ)
    for name in ("DATA", "CONFIG", "CACHE"):
        path = os.path.join(home, name.lower())
        os.makedirs(path, exist_ok=True)
        env["XDG_%s_HOME" % name] = path
    env.update(DISPLAY=display, GDK_BACKEND="x11", NO_AT_BRIDGE="1")
    return env


def run_bare(binary, page, display):
    home = tempfile.mkdtemp(prefix="qor-bench-bare-")
    try:
        start = time.time_ns()
        proc = subprocess.Popen([binary, page], env=environment(display, home), stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        out, _ = proc.communicate(timeout=60)
        for line in out.decode().splitlines():
            if line.startswith("served "):
                return (int(line.split()[1]) - start) / 1e6
        raise RuntimeError("the bare window served nothing")
    finally:
        shutil.rmtree(home, ignore_errors=True)


def run_studio(binary, display):
    home = tempfile.mkdtemp(prefix="qor-bench-studio-")
    sock_path = os.path.join(home, "automation.sock")
    try:
        start = time.time_ns()
        proc = subprocess.Popen([binary, "--automation-socket=" + sock_path], env=environment(display, home),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.time() + 60
            conn = None
            while conn is None:
                if time.time() > deadline or proc.poll() is not None:
                    raise RuntimeError("the program did not open its automation socket")
                try:
                    conn = socket.socket(socket.AF_UNIX)
                    conn.connect(sock_path)
                except OSError:
                    conn = None
                    time.sleep(0.01)
            reader = conn.makefile("r")
            ident = 0
            while True:
                ident += 1
                conn.sendall((json.dumps({"id": ident, "op": "startup"}) + "\n").encode())
                while True:
                    message = json.loads(reader.readline())
                    if message.get("id") == ident:
                        break
                if message.get("value"):
                    served = message["value"]["firstDocumentServedUnixNs"]
                    return (served - start) / 1e6
                if time.time() > deadline:
                    raise RuntimeError("the app origin's first document was never served")
                time.sleep(0.02)
        finally:
            proc.kill()
            proc.wait()
    finally:
        shutil.rmtree(home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--studio", default=os.path.join(ROOT, "build", "bin", "qor_studio"))
    parser.add_argument("--page", default=os.path.join(ROOT, "build", "ui-dist", "index.html"))
    parser.add_argument("--work", default=os.path.join(ROOT, "build", "bench-startup"))
    args = parser.parse_args()

    os.makedirs(args.work, exist_ok=True)
    bare = os.path.join(args.work, "bare_window")
    source = os.path.join(ROOT, "bench", "startup", "bare_window.c")
    flags = subprocess.check_output(["pkg-config", "--cflags", "--libs", "webkit2gtk-4.1", "gtk+-3.0"]).decode().split()
    subprocess.check_call(["cc", "-O2", "-o", bare, source] + flags)
    if not os.path.exists(args.page):
        sys.exit("no page to serve: %s (build the program first)" % args.page)

    xvfb, display = start_display()
    try:
        studio_ms, bare_ms = [], []
        for _ in range(args.runs):  # interleaved so that machine load hits both alike
            bare_ms.append(run_bare(bare, args.page, display))
            studio_ms.append(run_studio(args.studio, display))
    finally:
        xvfb.terminate()
        xvfb.wait()

    s, b = statistics.median(studio_ms), statistics.median(bare_ms)
    print("runs: %d each" % args.runs)
    print("qor_studio  exec -> first app document served: median %.1f ms (%s)" %
          (s, ", ".join("%.0f" % v for v in studio_ms)))
    print("bare window exec -> first document served:     median %.1f ms (%s)" %
          (b, ", ".join("%.0f" % v for v in bare_ms)))
    print("ratio: %.3fx (target at most 1.15x)" % (s / b))


if __name__ == "__main__":
    main()
