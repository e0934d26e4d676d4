#!/usr/bin/python3
"""References for the synthesis post-processing filters, written into OUTDIR.

sweep.f32: a logarithmic tone sweep (20 Hz to 11 kHz, one second at 24 kHz, float32); numpy_<filter>.f32: the
filters' recursions computed in float32 with numpy, formula for formula; tone_<hz>.f32: steady tones; sox.json: the
gain in dB that sox's single-pole highpass (80 Hz), single-pole lowpass (10 kHz) and treble shelf of slope 1
(-3 dB at 6 kHz) give each tone, measured over its second half.

usage: filter_reference.py OUTDIR
"""

import json
import os
import subprocess
import sys

import numpy as np

RATE = 24000
F = np.float32
TWO_PI = F(6.283185)
TONES = [20, 40, 80, 160, 500, 1000, 3000, 6000, 8000, 10000, 11000]


def remove_rumble(x, cutoff):
    x = x.copy()
    rc = F(1) / (F(cutoff) * TWO_PI)
    dt = F(1) / F(RATE)
    alpha = rc / (rc + dt)
    previous_in, previous_out = x[0], F(0)
    for i in range(1, len(x)):
        xi = x[i]
        y = ((previous_out + xi) - previous_in) * alpha
        previous_in = xi
        x[i] = y
        previous_out = y
    return x


def smooth(x, cutoff):
    x = x.copy()
    rc = F(1) / (F(cutoff) * TWO_PI)
    dt = F(1) / F(RATE)
    alpha = dt / (rc + dt)
    keep = F(1) - alpha
    y = x[0]
    for i in range(1, len(x)):
        y = y * keep + x[i] * alpha
        x[i] = y
    return x


def de_ess(x, cutoff, db):
    a = F(10) ** (F(db) / F(40))
    w0 = F(cutoff) * TWO_PI / F(RATE)
    c, s = np.cos(w0), np.sin(w0)
    alpha = s / F(1.414)
    k = F(2) * np.sqrt(a) * alpha
    b0 = a * ((a + F(1)) + (a - F(1)) * c + k)
    b1 = F(-2) * a * ((a - F(1)) + (a + F(1)) * c)
    b2 = a * ((a + F(1)) + (a - F(1)) * c - k)
    a0 = (a + F(1)) - (a - F(1)) * c + k
    a1 = F(2) * ((a - F(1)) - (a + F(1)) * c)
    a2 = (a + F(1)) - (a - F(1)) * c - k
    b0, b1, b2, a1, a2 = b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0
    x = x.copy()
    s1, s2 = F(0), F(0)
    for i in range(len(x)):
        xi = x[i]
        y = b0 * xi + s1
        s1 = b1 * xi - a1 * y + s2
        s2 = b2 * xi - a2 * y
        x[i] = y
    return x


def gain_db(y, x):
    half = len(x) // 2
    rms = lambda v: np.sqrt(np.mean(v[half:].astype(np.float64) ** 2))
    return float(20 * np.log10(rms(y) / rms(x)))


def sox(folder, x, *effect):
    source = os.path.join(folder, "sox_in.raw")
    target = os.path.join(folder, "sox_out.raw")
    x.astype("<f4").tofile(source)
    raw = ["-t", "raw", "-r", str(RATE), "-e", "floating-point", "-b", "32", "-c", "1"]
    subprocess.run(["sox", "-q", *raw, source, *raw, target, *effect], check=True)
    return np.fromfile(target, "<f4")


def main():
    folder = sys.argv[1]
    n = np.arange(RATE, dtype=np.float64)
    phase = 2 * np.pi * 20 * (RATE / np.log(11000 / 20)) * (np.exp(n / RATE * np.log(11000 / 20)) - 1) / RATE
    sweep = (0.5 * np.sin(phase)).astype(F)
    sweep.astype("<f4").tofile(os.path.join(folder, "sweep.f32"))
    outputs = {
        "rumble": remove_rumble(sweep, 80),
        "smoothing": smooth(sweep, 10000),
        "deess": de_ess(sweep, 6000, -3),
        "chain": smooth(de_ess(remove_rumble(sweep, 80), 6000, -6), 10000),
    }
    for name, y in outputs.items():
        y.astype("<f4").tofile(os.path.join(folder, "numpy_" + name + ".f32"))
    gains = {}
    for hz in TONES:
        tone = (0.5 * np.sin(2 * np.pi * hz * np.arange(RATE // 2) / RATE)).astype(F)
        tone.astype("<f4").tofile(os.path.join(folder, "tone_%d.f32" % hz))
        gains[str(hz)] = {
            "highpass": gain_db(sox(folder, tone, "highpass", "-1", "80"), tone),
            "lowpass": gain_db(sox(folder, tone, "lowpass", "-1", "10000"), tone),
            "treble": gain_db(sox(folder, tone, "treble", "-3", "6000", "1s"), tone),
        }
    with open(os.path.join(folder, "sox.json"), "w") as out:
        json.dump(gains, out)


if __name__ == "__main__":
    main()
