#!/usr/bin/env python3
"""Runs the Windows program once under wine64 (with Xvfb) in a folder of its
own, optionally beside a fake WebView2 loader, and checks its exit status,
its standard error and the loader's record of calls.

  run_case.py --dir D --program EXE [--loader DLL] --status N [--stderr TEXT]
              [--expect LINE]... [--absent REGEX]... [--dpi N] [-- ARGS...]

An --expect line is matched whole against the record, in the given order; a
line starting with "re:" is a regular expression. An --absent regex must
match no line of the record.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--dir", required=True)
    p.add_argument("--program", required=True)
    p.add_argument("--loader")
    p.add_argument("--status", type=int, required=True)
    p.add_argument("--stderr", default="")
    p.add_argument("--expect", action="append", default=[])
    p.add_argument("--absent", action="append", default=[])
    p.add_argument("--dpi", type=int, help="run in a prefix whose system DPI is this")
    p.add_argument("args", nargs="*")
    a = p.parse_args()

    shutil.rmtree(a.dir, ignore_errors=True)
    os.makedirs(a.dir)
    program = os.path.join(a.dir, os.path.basename(a.program))
    shutil.copy(a.program, program)
    if a.loader:
        shutil.copy(a.loader, os.path.join(a.dir, "WebView2Loader.dll"))
    log = os.path.join(a.dir, "calls.log")
    # Windows programs under wine see the Unix file system as drive Z:.
    env = dict(os.environ, QOR_FAKE_WEBVIEW2_LOG="Z:" + os.path.abspath(log).replace("/", "\\"))
    wine_run = os.path.join(ROOT, "scripts", "wine-run.sh")
    runner = [wine_run]
    if a.dpi:
        runner = [os.path.join(ROOT, "installer-brand", "tests", "run_at_dpi.sh"), wine_run, str(a.dpi)]
    proc = subprocess.run(runner + [program] + a.args, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    err = proc.stderr.decode("utf-8", "replace")
    record = open(log, encoding="utf-8").read().splitlines() if os.path.exists(log) else []

    failures = []
    if proc.returncode != a.status:
        failures.append("exit status %d, expected %d" % (proc.returncode, a.status))
    if a.stderr and a.stderr not in err:
        failures.append("standard error lacks %r" % a.stderr)
    at = 0
    for want in a.expect:
        match = (lambda line: re.fullmatch(want[3:], line)) if want.startswith("re:") else (lambda line: line == want)
        while at < len(record) and not match(record[at]):
            at += 1
        if at == len(record):
            failures.append("missing (in order): %s" % want)
            break
        at += 1
    for pattern in a.absent:
        for line in record:
            if re.search(pattern, line):
                failures.append("unexpected: %s" % line)
    if failures:
        print("\n".join(failures))
        print("--- standard error\n" + err)
        print("--- calls\n" + "\n".join(record))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
