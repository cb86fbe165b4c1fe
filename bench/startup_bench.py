#!/usr/bin/env python3
"""Cold start of velmora under Xvfb, and its memory once idle, beside the floor of its stack.

Each run starts the program with a fresh home, data folder and runtime folder (so it is a first
instance of a new user: the page shows the sign-in screen), and reads two moments from its log:
"main window shown" (the window reached the screen) and "page drew its first screen" (the page
painted its first screen and told the shell). Both are measured from the moment the process was
started. After the last run the program is left idle for a while, then the proportional set size
(PSS) of the program and of every process it started (the web view's processes) is summed from
smaps_rollup, and per mapping from smaps, to show where the program's memory goes beyond the floor's.
The same is done for bench/bare_webview (a bare GTK window with a WebKitGTK view
and a one-line page, logging the same two lines), and velmora's figures are given as ratios to
that floor. The two programs take turns, run by run, so a slow spell of the machine weighs on both.

usage: startup_bench.py <velmora binary> <bare_webview binary> [--runs N] [--idle SECONDS]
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


def display_taken(n):
    """Whether a live X server holds display n. A lock whose server is gone (a killed run leaves
    its lock and socket behind) does not count: Xvfb takes such a display over itself."""
    try:
        with open(f"/tmp/.X{n}-lock") as f:
            pid = int(f.read().strip())
    except (OSError, ValueError):
        return os.path.exists(f"/tmp/.X11-unix/X{n}")
    return os.path.exists(f"/proc/{pid}")


def start_xvfb():
    for n in range(90, 160):
        if not display_taken(n):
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


MAPPING = re.compile(r"^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$")


def pss_by_mapping(pid):
    """The PSS of each mapped file (by its name) and of the anonymous memory, in KiB."""
    out = {}
    name = "[anon]"
    try:
        with open(f"/proc/{pid}/smaps") as f:
            for line in f:
                m = MAPPING.match(line)
                if m:
                    path = m.group(1).strip()
                    name = os.path.basename(path) if path.startswith("/") else (path or "[anon]")
                elif line.startswith("Pss:"):
                    out[name] = out.get(name, 0) + int(line.split()[1])
    except OSError:
        pass
    return out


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
               VEL_DATA_DIR=os.path.join(scratch, "data"), VEL_GATEWAY_URL="ws://127.0.0.1:9", NO_COLOR="1",
               VEL_KEYRING_SERVICE=f"velmora-bench-{os.getpid()}")
    for k in ("VEL_LOG", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
        env.pop(k, None)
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
                if first_call is None and "page drew its first screen" in line:
                    first_call = stamp(line)
    memory = None
    if idle is not None and first_call is not None:
        time.sleep(idle)
        pids = [proc.pid] + descendants(proc.pid)
        memory = [(p, comm(p), pss_kib(p), pss_by_mapping(p)) for p in pids]
    os.killpg(proc.pid, signal.SIGKILL)
    proc.wait()
    shutil.rmtree(scratch, ignore_errors=True)
    if shown is None or first_call is None:
        sys.exit(f"run did not reach the page's first screen (log kept no timings); see {log_path}")
    return (shown - began) * 1000, (first_call - began) * 1000, memory


def measure(programs, display, runs, idle):
    """Runs the programs in turn, run by run, so that a slow spell of the machine falls on both."""
    for _, binary in programs:
        one_run(binary, display, None)  # warm the page cache; not counted
    windows = {name: [] for name, _ in programs}
    screens = {name: [] for name, _ in programs}
    memory = {}
    for i in range(runs):
        last = i == runs - 1
        for name, binary in programs:
            w, c, m = one_run(binary, display, idle if last else None)
            windows[name].append(w)
            screens[name].append(c)
            if m:
                memory[name] = m
            print(f"  run {i + 1:2}  {name:<14} window {w:7.1f} ms   first screen {c:7.1f} ms", flush=True)
    results = {}
    for name, _ in programs:
        total = sum(kib for _, _, kib, _ in memory.get(name, []))
        print(f"  {name}, after {idle:.0f} s idle:")
        for pid, proc_name, kib, _ in memory.get(name, []):
            print(f"    {proc_name:<22} pid {pid:<7} {kib / 1024:7.1f} MiB")
        results[name] = (statistics.median(windows[name]), statistics.median(screens[name]), total / 1024)
    return results, memory


def by_role(processes, program_comm):
    """The per-mapping PSS of each process, keyed by its role: the program, web, network."""
    roles = {}
    for _, proc_name, _, mappings in processes:
        role = ("web" if proc_name.startswith("WebKitWebProces") else
                "network" if proc_name.startswith("WebKitNetworkPr") else
                "program" if proc_name == program_comm[:15] else proc_name)
        merged = roles.setdefault(role, {})
        for k, v in mappings.items():
            merged[k] = merged.get(k, 0) + v
    return roles


def print_mapping_differences(ours, floor, top=14):
    """Where velmora's PSS goes beyond the floor's, per process and mapping (the largest first)."""
    print("\nwhere velmora's PSS goes beyond the floor's (per mapping, MiB; largest differences first)")
    for role in ("program", "web", "network"):
        a, b = ours.get(role, {}), floor.get(role, {})
        diffs = sorted(((a.get(k, 0) - b.get(k, 0), k) for k in set(a) | set(b)), reverse=True)
        total = sum(a.values()) - sum(b.values())
        only = [k for k in a if k not in b and k.startswith("lib")]
        print(f"  {role}: {total / 1024:+.1f} in all; {len(only)} libraries mapped by velmora only, "
              f"{sum(a[k] for k in only) / 1024:.2f}")
        for d, k in diffs[:top]:
            if d < 100:
                break
            print(f"    {k:<44}{a.get(k, 0) / 1024:8.2f}{b.get(k, 0) / 1024:8.2f}{d / 1024:+8.2f}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("floor")
    ap.add_argument("--runs", type=int, default=10)
    ap.add_argument("--idle", type=float, default=10.0)
    args = ap.parse_args()
    xvfb, display = start_xvfb()
    try:
        results, memory = measure((("bare web view", args.floor), ("velmora", args.binary)), display, args.runs,
                                  args.idle)
        floor, ours = results["bare web view"], results["velmora"]
        print(f"\nmedian of {args.runs} runs, PSS after {args.idle:.0f} s idle")
        print(f"  {'':<16}{'window':>12}{'first screen':>16}{'PSS':>12}")
        for name, (w, c, p) in results.items():
            print(f"  {name:<16}{w:>9.1f} ms{c:>13.1f} ms{p:>8.1f} MiB")
        targets = (1.3, 1.3, 1.1)
        ratios = [o / f if f else float("nan") for o, f in zip(ours, floor)]
        print(f"  {'ratio':<16}{ratios[0]:>11.2f}x{ratios[1]:>15.2f}x{ratios[2]:>11.2f}x")
        print(f"  {'target':<16}{targets[0]:>10.1f}x ≤{targets[1]:>13.1f}x ≤{targets[2]:>10.1f}x ≤")
        if "velmora" in memory and "bare web view" in memory:
            print_mapping_differences(by_role(memory["velmora"], os.path.basename(args.binary)),
                                      by_role(memory["bare web view"], os.path.basename(args.floor)))
        print()
        for name, ratio, limit in zip(("window", "first-screen", "idle-pss"), ratios, targets):
            print(f"target {name}: {ratio:.2f} (limit {limit}) {'met' if ratio <= limit else 'not met'}")
    finally:
        xvfb.kill()


if __name__ == "__main__":
    main()
