#!/usr/bin/env python3
"""Cold start of velmora under Xvfb, and its memory once idle.

Each run starts the program with a fresh data folder and runtime folder (so it is a first
instance with nothing stored), and reads two moments from its log: "main window shown" (the
window reached the screen) and the first "command start name=core_version" (the page booted and
made its first call). Both are measured from the moment the process was started. After the last
run the program is left idle for a while, then the proportional set size (PSS) of the program
and of every process it started (the web view's processes) is summed from smaps_rollup.

usage: startup_bench.py <velmora binary> [--runs N] [--idle SECONDS]
"""
import argparse
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from datetime import datetime, timezone

LINE = re.compile(r"^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d+)Z ")


def stamp(line):
    m = LINE.match(line)
    if not m:
        return None
    return datetime.strptime(m.group(1)[:26], "%Y-%m-%dT%H:%M:%S.%f").replace(tzinfo=timezone.utc).timestamp()


def start_xvfb():
    for n in range(90, 120):
        if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"):
            proc = subprocess.Popen(["Xvfb", f":{n}", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for _ in range(100):
                if os.path.exists(f"/tmp/.X11-unix/X{n}"):
                    return proc, f":{n}"
                time.sleep(0.05)
            proc.kill()
    sys.exit("no free display for Xvfb")


def descendants(pid):
    kids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if int(fields[1]) == pid:
                kids.append(int(entry))
        except OSError:
            continue
    out = []
    for k in kids:
        out += [k] + descendants(k)
    return out


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def one_run(binary, display, idle):
    scratch = tempfile.mkdtemp(prefix="velmora-bench-")
    run_dir = os.path.join(scratch, "run")
    os.mkdir(run_dir, 0o700)
    log_path = os.path.join(scratch, "log")
    env = dict(os.environ, DISPLAY=display, HOME=scratch, XDG_RUNTIME_DIR=run_dir,
               VEL_DATA_DIR=os.path.join(scratch, "data"), VEL_GATEWAY_URL="ws://127.0.0.1:9", NO_COLOR="1")
    env.pop("VEL_LOG", None)
    with open(log_path, "w") as log:
        began = time.time()
        proc = subprocess.Popen([binary], env=env, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
    shown = first_call = None
    deadline = time.time() + 30
    while time.time() < deadline and first_call is None:
        time.sleep(0.01)
        with open(log_path) as f:
            for line in f:
                if shown is None and "main window shown" in line:
                    shown = stamp(line)
                if first_call is None and "command start name=core_version" in line:
                    first_call = stamp(line)
    memory = None
    if idle is not None and first_call is not None:
        time.sleep(idle)
        pids = [proc.pid] + descendants(proc.pid)
        memory = [(p, comm(p), pss_kib(p)) for p in pids]
    os.killpg(proc.pid, signal.SIGKILL)
    proc.wait()
    shutil.rmtree(scratch, ignore_errors=True)
    if shown is None or first_call is None:
        sys.exit(f"run did not reach the page's first call (log kept no timings); see {log_path}")
    return (shown - began) * 1000, (first_call - began) * 1000, memory


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("--runs", type=int, default=10)
    ap.add_argument("--idle", type=float, default=10.0)
    args = ap.parse_args()
    xvfb, display = start_xvfb()
    try:
        one_run(args.binary, display, None)  # warm the page cache; not counted
        windows, calls = [], []
        memory = None
        for i in range(args.runs):
            last = i == args.runs - 1
            w, c, m = one_run(args.binary, display, args.idle if last else None)
            windows.append(w)
            calls.append(c)
            memory = m or memory
            print(f"run {i + 1:2}: window {w:7.1f} ms   first core_version {c:7.1f} ms", flush=True)
        print(f"median of {args.runs}: window {statistics.median(windows):.1f} ms (target <= 300), "
              f"first core_version {statistics.median(calls):.1f} ms (target <= 800)")
        total = 0
        print(f"PSS after {args.idle:.0f} s idle:")
        for pid, name, kib in memory or []:
            print(f"  {name:<22} pid {pid:<7} {kib / 1024:7.1f} MiB")
            total += kib
        print(f"  {'total':<22} {'':<11} {total / 1024:7.1f} MiB (target <= 150)")
    finally:
        xvfb.kill()


if __name__ == "__main__":
    main()
