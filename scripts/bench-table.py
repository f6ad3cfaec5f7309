#!/usr/bin/env python3
"""Runs the benchmarks and prints one table: each figure, the peer or floor
measured beside it in the same run, the ratio, the goal and whether it is met.

    scripts/bench-table.py --build build/linux [--win64 build/win64]
                           [--shared ../shared] [AREA ...]

AREA is any of songs, mixer, replayer, patch, authoring, bps, bps_apply, folder, stub (default: all).
Called by scripts/bench.sh, which builds what it needs first. Figures are
medians; a shared machine is noisy, so read the ratios, which set each figure
against its peer measured in the same run.
"""
import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

AREAS = ["songs", "mixer", "replayer", "patch", "authoring", "bps", "bps_apply", "folder", "stub"]
SONGS = ["megazeux-bit_loader", "powermanga-music_congratulations", "bomberclone-slice_me_nice"]
STUB_GOAL_BYTES = 320 * 1024


class Row:
    def __init__(self, figure, ours, peer, ratio, goal, met):
        self.cells = [figure, ours, peer, ratio, goal, met]


def run_quiet(cmd, **kw):
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, **kw)


def processor_time(cmd, times):
    """User + system time of `times` whole-process runs of cmd in a row."""
    before = os.times()
    for _ in range(times):
        run_quiet(cmd)
    after = os.times()
    return (after.children_user - before.children_user) + (after.children_system - before.children_system)


def wall_time(cmd, cwd):
    start = time.perf_counter()
    run_quiet(cmd, cwd=cwd)
    return time.perf_counter() - start


def met(ok):
    return "yes" if ok else "NO"


def songs(args, rows):
    # Processor time of ten renders in a row per figure, median of three
    # runs, the three players in turn; the goal is twice the faster peer.
    songs_dir = os.path.join(args.shared, "xm-corpus", "songs")
    if not os.path.isdir(songs_dir):
        print(f"songs: no corpus at {songs_dir}, skipped", file=sys.stderr)
        return
    render = os.path.join(args.build, "tools", "xm-render", "xm-render")
    with tempfile.TemporaryDirectory() as work:
        for name in SONGS:
            song = os.path.join(songs_dir, name + ".xm")
            players = {
                "xm-render": [render, song, os.path.join(work, "ours.wav")],
                "openmpt123": ["openmpt123", "--filter", "2", "--batch", "-q", "--samplerate", "48000",
                               "--no-float", "--force", "-o", os.path.join(work, "openmpt.wav"), song],
                "xmp": ["xmp", "-i", "linear", "-f", "48000", "--nocmd", "-q", "-o",
                        os.path.join(work, "xmp.wav"), song],
            }
            runs = {player: [] for player in players}
            for _ in range(3):
                for player, cmd in players.items():
                    runs[player].append(processor_time(cmd, 10))
            median = {player: statistics.median(t) for player, t in runs.items()}
            peer = min(("openmpt123", "xmp"), key=lambda p: median[p])
            ratio = median[peer] / median["xm-render"]
            rows.append(Row(f"render {name}, 10 runs, processor s", f"{median['xm-render']:.2f}",
                            f"{peer} {median[peer]:.2f}", f"{ratio:.2f}x faster", ">= 2.00x", met(ratio >= 2.0)))


def google_benchmark(binary, extra):
    out = subprocess.run([binary, "--benchmark_format=json", "--benchmark_min_time=0.5",
                          "--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true"] + extra,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True, text=True).stdout
    return [b for b in json.loads(out)["benchmarks"] if b.get("aggregate_name") == "median"]


def mixer(args, rows):
    binary = os.path.join(args.build, "tests", "bench", "music_mixer", "music-mixer-bench")
    for bench in google_benchmark(binary, []):
        name = bench["run_name"]
        ns = bench["ns_per_voice_frame"] * 1e9
        # The goal is set for the steady loops; ramps last 139 frames a note.
        if "ramps" in name:
            rows.append(Row(f"mixer {name}, ns per voice-frame", f"{ns:.2f}", "-", "-", "none set", "-"))
        else:
            rows.append(Row(f"mixer {name}, ns per voice-frame", f"{ns:.2f}", "-", "-", "< 1 ns", met(ns < 1.0)))


def replayer(args, rows):
    # With the trace hook set and, beside it, unset: unset it must cost nothing.
    binary = os.path.join(args.build, "tests", "bench", "music_replayer", "music-replayer-bench")
    ns = {b["run_name"]: b["ns_per_channel_tick"] * 1e9 for b in google_benchmark(binary, [])}
    without = ns.get("BM_ticks_without_trace")
    for name, value in ns.items():
        if name == "BM_ticks_without_trace" or without is None:
            rows.append(Row(f"replayer {name}, ns per channel-tick", f"{value:.1f}", "-", "-", "none set", "-"))
        else:
            rows.append(Row(f"replayer {name}, ns per channel-tick", f"{value:.1f}", f"without trace {without:.1f}",
                            f"{value / without:.2f}x", "none set", "-"))


def paired_walls(cmd, peer, cwd, runs):
    """Wall times of cmd and peer, run in turn, after one warm-up each."""
    wall_time(cmd, cwd)
    wall_time(peer, cwd)
    ours, theirs = [], []
    for _ in range(runs):
        ours.append(wall_time(cmd, cwd))
        theirs.append(wall_time(peer, cwd))
    return statistics.median(ours), statistics.median(theirs)


def patch(args, rows):
    # Choose-file and patch on a 16 MiB target against cp of the target.
    binary = os.path.join(args.build, "tests", "bench", "patch", "patch-bench")
    with tempfile.TemporaryDirectory() as work:
        run_quiet([binary, "gen", work])
        cp = ["cp", "target.bin", "copy.bin"]
        for shape in ["records-32k", "scattered", "runs-8m"]:
            ours, floor = paired_walls([binary, "run", shape + ".exe", "target.bin"], cp, work, 15)
            ratio = ours / floor
            rows.append(Row(f"patch {shape} on 16 MiB, wall ms", f"{ours * 1000:.1f}", f"cp {floor * 1000:.1f}",
                            f"{ratio:.2f}x cp", "<= 2.00x", met(ratio <= 2.0)))
    # The choose-file command with check data reads the whole target for its
    # CRC-32: it must stay in the time of copying the target once.
    binary = os.path.join(args.build, "tests", "bench", "choose", "choose-bench")
    with tempfile.TemporaryDirectory() as work:
        run_quiet([binary, "gen", work])
        cp = ["cp", "target.bin", "copy.bin"]
        plain, _ = paired_walls([binary, "run", "plain.exe", "target.bin"], cp, work, 15)
        checked, floor = paired_walls([binary, "run", "checked.exe", "target.bin"], cp, work, 15)
        rows.append(Row("choose-file without check data, 16 MiB, wall ms", f"{plain * 1000:.1f}",
                        f"cp {floor * 1000:.1f}", f"{plain / floor:.2f}x cp", "none set", "-"))
        rows.append(Row("choose-file with check data, 16 MiB, wall ms", f"{checked * 1000:.1f}",
                        f"cp {floor * 1000:.1f}", f"{checked / floor:.2f}x cp", "<= 2.00x", met(checked / floor <= 2.0)))


def bps_apply(args, rows):
    # The BPS apply from file to file on 1 GiB, copying most of the source,
    # against cp of the target; one measured pair after a warm-up pair, since
    # each run writes 1 GiB. Peak memory of the apply from /usr/bin/time.
    # BPS_APPLY_MIB sets another size (a quick look at the table's row).
    mib = int(os.environ.get("BPS_APPLY_MIB", "1024"))
    binary = os.path.join(args.build, "tests", "bench", "bps_apply", "bps-apply-bench")
    with tempfile.TemporaryDirectory() as work:
        run_quiet([binary, "gen", work, str(mib)])
        apply = [binary, "run", "patch.bps", "source.bin", "out.bin"]
        cp = ["cp", "target.bin", "copy.bin"]
        ours, floor = paired_walls(apply, cp, work, 1)
        run_quiet(["/usr/bin/time", "-f", "%M", "-o", "rss.txt"] + apply, cwd=work)
        with open(os.path.join(work, "rss.txt")) as f:
            rss_mib = int(f.read().split()[-1]) / 1024
    ratio = ours / floor
    rows.append(Row(f"BPS apply, {mib} MiB mostly copied, wall ms", f"{ours * 1000:.0f}", f"cp {floor * 1000:.0f}",
                    f"{ratio:.2f}x cp", "<= 1.50x", met(ratio <= 1.5)))
    rows.append(Row(f"BPS apply, {mib} MiB, peak memory MiB", f"{rss_mib:.1f}", "-", "-", "<= 16", met(rss_mib <= 16)))


def folder(args, rows):
    # A folder patch checked and applied (10,000 small files and three of 64 MiB;
    # 1,000 changed, 100 added, 100 removed, the large ones changed) against
    # cp -r of the files it writes, and against cp -r followed by sync (the
    # apply flushes every new file to the disk before it takes its place).
    # Each run starts from a fresh copy of the original folder (not timed).
    binary = os.path.join(args.build, "tests", "bench", "folder", "folder-bench")
    with tempfile.TemporaryDirectory() as work:
        run_quiet([binary, "gen", work])
        applies, copies, flushed = [], [], []
        for _ in range(5):
            for name in ["user", "copy", "copy2"]:
                shutil.rmtree(os.path.join(work, name), ignore_errors=True)
            run_quiet(["cp", "-a", "orig", "user"], cwd=work)
            run_quiet(["sync"])
            applies.append(wall_time([binary, "run", "patch.pfd", "user"], work))
            copies.append(wall_time(["cp", "-r", "touched", "copy"], work))
            run_quiet(["sync"])
            flushed.append(wall_time(["sh", "-c", "cp -r touched copy2 && sync"], work))
        ours, floor, floor_synced = (statistics.median(t) for t in (applies, copies, flushed))
    rows.append(Row("folder patch check + apply, 10,000 files, wall ms", f"{ours * 1000:.0f}",
                    f"cp -r {floor * 1000:.0f}", f"{ours / floor:.2f}x cp -r", "none set", "-"))
    rows.append(Row("folder patch check + apply, against cp -r + sync, wall ms", f"{ours * 1000:.0f}",
                    f"cp -r + sync {floor_synced * 1000:.0f}", f"{ours / floor_synced:.2f}x", "<= 2.00x",
                    met(ours / floor_synced <= 2.0)))


def authoring(args, rows):
    # Patch creation on 16 MiB pairs against cmp -l of the same pair (which
    # reads both files too); cmp writes to a pipe, since GNU cmp stops at the
    # first difference when its output is /dev/null.
    pairs = os.path.join(args.build, "tests", "bench", "authoring", "authoring-bench-pairs")
    make_patcher = os.path.join(args.build, "tools", "make-patcher", "make-patcher")
    with tempfile.TemporaryDirectory() as work:
        run_quiet([pairs, work])
        for shape in ["records-32k", "scattered", "runs-8m"]:
            ours, floor = paired_walls(
                [make_patcher, "--original", "original.bin", "--modified", shape + ".bin", "--ips-out", shape + ".ips"],
                ["sh", "-c", f"cmp -l original.bin {shape}.bin | cat > /dev/null"], work, 7)
            rows.append(Row(f"create patch {shape} on 16 MiB, wall ms", f"{ours * 1000:.1f}",
                            f"cmp -l {floor * 1000:.1f}", f"{ours / floor:.2f}x cmp", "none set", "-"))


def bps(args, rows):
    # BPS creation against xdelta3 on release pairs and generated edits: the
    # area's script measures each pair once and prints its rows.
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "bench", "bps_create", "bench.sh")
    out = subprocess.run(["bash", script, args.build], stdout=subprocess.PIPE, check=True, text=True).stdout
    for line in out.splitlines():
        if line.startswith("ROW\t"):
            rows.append(Row(*line.split("\t")[1:7]))


def stub(args, rows):
    exe = os.path.join(args.win64, "src", "app", "patcher.exe")
    if not os.path.isfile(exe):
        print(f"stub: no {exe} (build the win64 preset first), skipped", file=sys.stderr)
        return
    size = os.path.getsize(exe)
    headers = subprocess.run(["x86_64-w64-mingw32-objdump", "-h", exe], stdout=subprocess.PIPE, text=True,
                             check=True).stdout
    resources = sum(int(m.group(1), 16) for m in re.finditer(r"^\s*\d+\s+\.rsrc\s+([0-9a-f]+)", headers, re.M))
    rows.append(Row("stub image, bytes", f"{size:,}", f"picture+icon {resources:,}",
                    f"{size - resources:,} code etc.", f"<= {STUB_GOAL_BYTES:,}", met(size <= STUB_GOAL_BYTES)))


def print_table(rows):
    head = ["figure", "ours", "peer or floor", "ratio", "goal", "met"]
    widths = [max(len(r.cells[i]) for r in rows + [Row(*head)]) for i in range(len(head))]
    line = lambda cells: "  ".join(c.ljust(w) if i == 0 else c.rjust(w) for i, (c, w) in enumerate(zip(cells, widths)))
    print(line(head))
    print("  ".join("-" * w for w in widths))
    for r in rows:
        print(line(r.cells))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True, help="the linux build tree")
    parser.add_argument("--win64", default="", help="the win64 build tree, for the stub's size")
    parser.add_argument("--shared", default="", help="the shared folder holding xm-corpus")
    parser.add_argument("areas", nargs="*", help="areas to measure: " + ", ".join(AREAS) + " (default: all)")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    args.win64 = os.path.abspath(args.win64) if args.win64 else ""
    unknown = [a for a in args.areas if a not in AREAS]
    if unknown:
        parser.error("unknown area " + ", ".join(unknown))
    wanted = args.areas or AREAS
    rows = []
    for area in AREAS:
        if area in wanted:
            print(f"measuring {area} ...", file=sys.stderr)
            globals()[area](args, rows)
    if rows:
        print_table(rows)


if __name__ == "__main__":
    main()
