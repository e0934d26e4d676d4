#!/usr/bin/python3
"""Log-mel features of a raw float32 signal with numpy, vectorised over frames the way a numpy front end is written.

Usage: mel_features.py SIGNAL OUTPUT REPEATS. Writes the features band-major as float32 to OUTPUT and prints the best
CPU time of REPEATS runs, in seconds, on standard output.
"""
import sys
import time

import numpy as np
from numpy.lib.stride_tricks import sliding_window_view

SAMPLE_RATE, N_FFT, N_MELS, HOP, WIN, PREEMPH, FLOOR = 16000, 512, 128, 160, 400, 0.97, 2.0**-24


def hz_to_mel(f):
    f = np.asarray(f, dtype=np.float64)
    logstep = np.log(6.4) / 27.0
    return np.where(f >= 1000.0, 15.0 + np.log(np.maximum(f, 1e-10) / 1000.0) / logstep, f / (200.0 / 3))


def mel_to_hz(m):
    m = np.asarray(m, dtype=np.float64)
    logstep = np.log(6.4) / 27.0
    return np.where(m >= 15.0, 1000.0 * np.exp(logstep * (m - 15.0)), m * (200.0 / 3))


def slaney_filterbank():
    bins = np.fft.rfftfreq(N_FFT, 1.0 / SAMPLE_RATE)
    edges = mel_to_hz(np.linspace(hz_to_mel(0.0), hz_to_mel(SAMPLE_RATE / 2), N_MELS + 2))
    ramps = np.subtract.outer(edges, bins)
    widths = np.diff(edges)
    lower = -ramps[:-2] / widths[:-1, None]
    upper = ramps[2:] / widths[1:, None]
    weights = np.maximum(0.0, np.minimum(lower, upper))
    return (weights * (2.0 / (edges[2:] - edges[:-2]))[:, None]).astype(np.float32)


def features(signal, filterbank, window):
    emphasised = np.empty_like(signal)
    emphasised[0] = signal[0]
    emphasised[1:] = signal[1:] - np.float32(PREEMPH) * signal[:-1]
    padded = np.pad(emphasised, N_FFT // 2)
    offset = (N_FFT - WIN) // 2
    frames = sliding_window_view(padded[offset:], WIN)[::HOP]
    frames = frames[: (len(padded) - WIN) // HOP + 1]
    spectrum = np.fft.rfft(frames * window, n=N_FFT)
    power = (spectrum.real**2 + spectrum.imag**2).astype(np.float32)
    return np.log(filterbank @ power.T + np.float32(FLOOR))


def main():
    signal = np.fromfile(sys.argv[1], dtype=np.float32)
    repeats = int(sys.argv[3])
    filterbank = slaney_filterbank()
    window = np.hanning(WIN).astype(np.float32)
    best = float("inf")
    for _ in range(repeats):
        start = time.process_time()
        result = features(signal, filterbank, window)
        best = min(best, time.process_time() - start)
    result.astype(np.float32).tofile(sys.argv[2])
    print(best)


main()
