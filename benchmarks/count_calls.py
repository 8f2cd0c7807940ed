#!/usr/bin/env python3
"""Guest instructions per call on the benchmark's hot paths, from qemu's trace.

    count_calls.py --trace QEMU_LOG --out BENCH_OUTPUT [--figures FILE]

QEMU_LOG is the log of `plugin_bench.dll --count` run under qemu-i386 with
QEMU_LOG=in_asm,exec,nochain: each translated block once (its instructions),
then each execution of a block on a line of its own, in order. BENCH_OUTPUT is
what that run printed: the marker's address and, in order, each figure's name
and N. Between two executions of the marker lie one batch: each figure runs
one of N calls, then one of 2N; the difference over N is what one call
executes, without the loop's own start and end, and must be whole (the check
that nothing else ran between the marks).
"""
import argparse
import re
import sys

BLOCK_START = re.compile(r"^IN:")
INSTRUCTION = re.compile(r"^0x([0-9a-f]+):\s")
EXECUTION = re.compile(r"^Trace \d+: 0x[0-9a-f]+ \[[0-9a-f]+/([0-9a-f]+)/")

# What each count is held to: the plugin's figure over its reference.
TARGETS = [
    ("aim substitution (weapon 22)", "sub", "sameSub", 1.05),
    ("aim pass-through (weapon 40)", "pass", "samePass", 1.02),
    ("aim substitution, weapon log on", "subLogged", "sub", 1.03),
    ("aim pass-through, weapon log on", "passLogged", "pass", 1.03),
    ("frame, the plugin's frame event, 1 callback", "framePlugin", "frameRef", 2.0),
    ("aim substitution, against weapon 22's row hard-coded", "sub", "refSub", None),
    ("aim pass-through, against one code compared with 22", "pass", "refPass", None),
    ("frame, 1 stacked hook (the bench's own event)", "stack1", "frameRef", None),
    ("frame, 2 stacked hooks", "stack2", "frameRef", None),
    ("frame, 3 stacked hooks", "stack3", "frameRef", None),
]


def read_bench_output(path):
    marker, figures = None, []
    with open(path, encoding="utf-8", errors="replace") as out:
        for line in out:
            words = line.split()
            if words[:2] == ["count", "mark"]:
                marker = int(words[2], 16)
            elif words[:2] == ["count", "figure"]:
                figures.append((words[2], int(words[3])))
    if marker is None or not figures:
        sys.exit(f"count_calls: {path} names no marker or no figure: was the benchmark run with --count?")
    return marker, figures


def batch_counts(trace, marker):
    """The instructions executed between each pair of marks, in order."""
    sizes = {}  # block address -> instructions, as last translated
    counts, running, inside = [], 0, False
    block, length = None, 0
    with open(trace, encoding="utf-8", errors="replace") as log:
        for line in log:
            if BLOCK_START.match(line):
                block, length = None, 0
                continue
            found = INSTRUCTION.match(line)
            if found:
                if block is None:
                    block = int(found.group(1), 16)
                length += 1
                sizes[block] = length
                continue
            found = EXECUTION.match(line)
            if not found:
                continue
            address = int(found.group(1), 16)
            if address == marker:
                if inside:
                    counts.append(running)
                inside, running = not inside, 0
                continue
            if inside:
                if address not in sizes:
                    sys.exit(f"count_calls: block 0x{address:08x} ran without its translation in the trace")
                running += sizes[address]
    return counts


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--trace", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    marker, figures = read_bench_output(args.out)
    counts = batch_counts(args.trace, marker)
    if len(counts) != 2 * len(figures):
        sys.exit(f"count_calls: {len(counts)} batches in the trace, {2 * len(figures)} in the benchmark's output")
    per_call = {}
    for at, (name, calls) in enumerate(figures):
        one, two = counts[2 * at], counts[2 * at + 1]
        if (two - one) % calls != 0 or one < (two - one):
            sys.exit(f"count_calls: {name}'s batches ({one} for {calls} calls, {two} for {2 * calls}) are not "
                     "one call's count times the calls: something else ran between the marks")
        per_call[name] = (two - one) // calls
    print("guest instructions per call, counted by qemu (the same on every run of this build)")
    print(f"{'figure':<56} {'count':>8} {'reference':>10} {'ratio':>8}  target")
    met = True
    for title, figure, reference, target in TARGETS:
        if figure not in per_call or reference not in per_call:
            continue
        ratio = per_call[figure] / per_call[reference]
        verdict = "reported"
        if target is not None:
            ok = ratio <= target + 1e-9
            met &= ok
            verdict = f"<= {target:.2f}x ({'met' if ok else 'MISSED'})"
        print(f"{title:<56} {per_call[figure]:8d} {per_call[reference]:10d} {ratio:7.3f}x  {verdict}")
    print("references: sameSub, samePass: a plain hook doing the same work; refSub, refPass: the least work;")
    print("frameRef: the game's frame function and the callback called directly")
    for name in per_call:
        print(f"  {name:<12} {per_call[name]:8d}")
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
