# SPDX-License-Identifier: GPL-3.0-or-later
# Medians, per program, of the NAME=VALUE figures of lines "PROGRAM run N: NAME=VALUE ...".
import statistics
import sys

runs = {}
for line in sys.stdin:
    program, _, figures = line.partition(" run ")
    _, _, figures = figures.partition(": ")
    for pair in figures.split():
        name, _, value = pair.partition("=")
        try:
            runs.setdefault(program, {}).setdefault(name, []).append(float(value))
        except ValueError:
            pass
for program, figures in runs.items():
    print(f"{program}: medians of {max(len(v) for v in figures.values())} runs")
    print("  " + " ".join(f"{name}={statistics.median(values):g}" for name, values in figures.items()))
