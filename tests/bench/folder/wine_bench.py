#!/usr/bin/env python3
"""Adding many small files to one folder, through the real patcher under Wine.

    tests/bench/folder/wine_bench.py --make-patcher build/linux/tools/make-patcher/make-patcher
                                     --stub build/win64/src/app/patcher.exe
                                     [--counts 5000 20000 50000] [--runs 3] [--limit 900]

For each count N a folder patcher is built with make-patcher: the original
folder holds game.exe (the anchor) and data/keep.txt, the modified one the
same and N files of 64 to 1,087 bytes more in data/. Each run copies the
original folder afresh (not timed) and times, in turn:

  ours    wine fix.exe --apply user/game.exe       (the script mode: measure and apply)
  xcopy   wine cmd /c xcopy /e /i /q added\\data copy\\data   (the same files, into a copy of
          the original folder, by Wine's own copy)
  cp      cp -r of the same files, natively (the disk's floor, not Wine's)

Wine looks up a name that does not exist by reading its whole folder, so
anything that makes N new names in one folder costs at least N readings of it:
xcopy pays that too, and the ratio to it is the figure to read. The figures
are medians of the runs; a run beyond --limit seconds is stopped and counted
as the limit (shown with ">"). One wineserver is kept running for the whole
bench, in a prefix of its own, so no run pays for starting it.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def run_quiet(cmd, cwd, env=None, limit=None):
    subprocess.run(cmd, cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True,
                   timeout=limit)


def timed(cmd, cwd, env, limit):
    """Wall seconds of one run, and whether it ended within the limit."""
    start = time.perf_counter()
    try:
        proc = subprocess.run(cmd, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              timeout=limit)
    except subprocess.TimeoutExpired:
        return limit, False
    wall = time.perf_counter() - start
    if proc.returncode != 0:
        sys.exit(f"{cmd[:3]} failed ({proc.returncode}): {proc.stdout.decode('utf-8', 'replace')[-400:]}")
    return wall, True


def write_folders(work, count):
    for side in ("orig", "mod", "added"):
        os.makedirs(os.path.join(work, side, "data"))
    for side in ("orig", "mod"):
        with open(os.path.join(work, side, "game.exe"), "wb") as f:
            f.write(b"MZ" + bytes(range(256)) * 64)
        with open(os.path.join(work, side, "data", "keep.txt"), "wb") as f:
            f.write(b"kept as it is\n")
    for k in range(count):
        name = f"file{k:05d}.dat"
        body = (name.encode() * 80)[: 64 + (k * 7919) % 1024]
        for side in ("mod", "added"):
            with open(os.path.join(work, side, "data", name), "wb") as f:
                f.write(body)


def fresh_copy(work, name):
    shutil.rmtree(os.path.join(work, name), ignore_errors=True)
    run_quiet(["cp", "-a", "orig", name], work)


def show(seconds, within):
    return f"{seconds:.2f}" if within else f">{seconds:.0f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--make-patcher", required=True)
    parser.add_argument("--stub", required=True)
    parser.add_argument("--counts", type=int, nargs="+", default=[5000, 20000, 50000])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--limit", type=float, default=900.0, help="seconds after which a run is stopped")
    parser.add_argument("--prefix", default="", help="the Wine prefix to use (default: a new one, removed after)")
    parser.add_argument("--skip-peers", action="store_true", help="time the patcher alone")
    args = parser.parse_args()
    make_patcher, stub = os.path.abspath(args.make_patcher), os.path.abspath(args.stub)

    with tempfile.TemporaryDirectory(prefix="folder-wine-bench.") as work:
        prefix = os.path.abspath(args.prefix) if args.prefix else os.path.join(work, "prefix")
        env = dict(os.environ, WINEPREFIX=prefix, WINEARCH="win64", WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree=;mshtml=", LANG="ru_RU.UTF-8", LC_ALL="ru_RU.UTF-8")
        env.pop("DISPLAY", None)
        if not os.path.isdir(os.path.join(prefix, "drive_c")):
            run_quiet(["wineboot", "-i"], work, env)
        server = subprocess.Popen(["wineserver", "-f", "-p"], env=env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        try:
            rows = []
            for count in args.counts:
                case = os.path.join(work, f"n{count}")
                os.makedirs(case)
                write_folders(case, count)
                run_quiet([make_patcher, "--original-dir", "orig", "--modified-dir", "mod", "--anchor", "game.exe",
                           "-o", "fix.exe", "--stub", stub], case)
                ours, xcopy, cp = [], [], []
                for _ in range(args.runs):
                    fresh_copy(case, "user")
                    run_quiet(["sync"], case)
                    ours.append(timed(["wine", "fix.exe", "--apply", "user/game.exe"], case, env, args.limit))
                    if not ours[-1][1] or args.skip_peers:
                        continue
                    added = sum(1 for _ in os.scandir(os.path.join(case, "user", "data"))) - 1
                    if added != count:
                        sys.exit(f"{count} files: the patcher left {added} new files in data")
                    fresh_copy(case, "copy")
                    run_quiet(["sync"], case)
                    xcopy.append(timed(["wine", "cmd", "/c", "xcopy", "/e", "/i", "/q", "/y", "added\\data",
                                        "copy\\data"], case, env, args.limit))
                    shutil.rmtree(os.path.join(case, "copy2"), ignore_errors=True)
                    run_quiet(["sync"], case)
                    cp.append(timed(["cp", "-r", "added", "copy2"], case, env, args.limit))
                median = lambda runs: (statistics.median(t for t, _ in runs), all(ok for _, ok in runs))
                rows.append((count, median(ours), median(xcopy) if xcopy else None, median(cp) if cp else None,
                             [show(t, ok) for t, ok in ours]))
                print(f"{count} files: ours {' '.join(rows[-1][4])} s", file=sys.stderr, flush=True)
                shutil.rmtree(case, ignore_errors=True)
        finally:
            subprocess.run(["wineserver", "-k"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            server.wait()

    print(f"stub: {stub}; medians of {args.runs} runs, wall seconds")
    print(f"{'files':>7}  {'ours':>9}  {'wine xcopy':>10}  {'ours/xcopy':>10}  {'cp -r':>7}  runs")
    for count, (ours, ok), xcopy, cp, runs in rows:
        ratio = f"{ours / xcopy[0]:.2f}x" if xcopy and ok else "-"
        print(f"{count:>7}  {show(ours, ok):>9}  {show(*xcopy) if xcopy else '-':>10}  {ratio:>10}  "
              f"{show(*cp) if cp else '-':>7}  {' '.join(runs)}")


if __name__ == "__main__":
    main()
