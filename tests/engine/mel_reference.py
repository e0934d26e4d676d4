#!/usr/bin/python3
"""Writes numpy reference values for the log-mel front end's tests as JSON to the path given as the first argument.

With "unified RAW WINDOW" after it, the Unified front end's normalised features of a 16-bit recording instead.
"""
import json
import sys

import numpy as np

SAMPLE_RATE, N_FFT, N_MELS, HOP, WIN = 16000, 512, 128, 160, 400


def hz_to_mel(f):
    f = np.asarray(f, dtype=np.float64)
    linear = f / (200.0 / 3)
    logstep = np.log(6.4) / 27.0
    return np.where(f >= 1000.0, 15.0 + np.log(np.maximum(f, 1e-10) / 1000.0) / logstep, linear)


def mel_to_hz(m):
    m = np.asarray(m, dtype=np.float64)
    logstep = np.log(6.4) / 27.0
    return np.where(m >= 15.0, 1000.0 * np.exp(logstep * (m - 15.0)), m * (200.0 / 3))


def slaney_filterbank(sr, n_fft, n_mels, fmin, fmax):
    bins = np.fft.rfftfreq(n_fft, 1.0 / sr)
    edges = mel_to_hz(np.linspace(hz_to_mel(fmin), hz_to_mel(fmax), n_mels + 2))
    ramps = np.subtract.outer(edges, bins)
    widths = np.diff(edges)
    weights = np.zeros((n_mels, len(bins)))
    for m in range(n_mels):
        lower = -ramps[m] / widths[m]
        upper = ramps[m + 2] / widths[m + 1]
        weights[m] = np.maximum(0.0, np.minimum(lower, upper))
    return weights * (2.0 / (edges[2:] - edges[:-2]))[:, None]


def log_mel(signal, fb, window, preemph, floor):
    emphasised = np.concatenate(([signal[0]], signal[1:] - preemph * signal[:-1]))
    half = N_FFT // 2
    padded = np.concatenate((np.zeros(half), emphasised, np.zeros(half)))
    frames = (len(padded) - WIN) // HOP + 1
    offset = (N_FFT - WIN) // 2
    out = np.zeros((N_MELS, frames))
    for t in range(frames):
        frame = np.zeros(N_FFT)
        chunk = padded[t * HOP + offset : t * HOP + offset + WIN]
        frame[offset : offset + len(chunk)] = chunk * window[: len(chunk)]
        power = np.abs(np.fft.rfft(frame)) ** 2
        out[:, t] = np.log(fb @ power + floor)
    return out


def main():
    windows = {
        "symmetric400": np.hanning(WIN),
        "periodic400": np.hanning(WIN + 1)[:-1],
        "symmetric4": np.hanning(4),
        "periodic4": np.hanning(5)[:-1],
        "symmetric1": np.hanning(1),
    }
    fb = slaney_filterbank(SAMPLE_RATE, N_FFT, N_MELS, 0.0, SAMPLE_RATE / 2)
    signal = np.random.default_rng(7).uniform(-0.5, 0.5, 4000).astype(np.float32)
    features = log_mel(signal.astype(np.float64), fb, windows["symmetric400"], 0.97, 2.0**-24)
    json.dump(
        {
            "windows": {name: w.tolist() for name, w in windows.items()},
            "filterbank": fb.tolist(),
            "signal": signal.astype(np.float64).tolist(),
            "features": features.tolist(),
        },
        open(sys.argv[1], "w"),
    )


def unified_features(raw_path, window_samples):
    """The Unified front end over a 16-bit recording zero-padded to the window: log-mel, then each band normalised to
    zero mean and unit deviation (ddof 1, plus 1e-5) over the valid frames, the rest zero."""
    audio = np.fromfile(raw_path, dtype="<i2").astype(np.float64) / 32768.0
    valid = min(len(audio), window_samples)
    signal = np.zeros(window_samples)
    signal[:valid] = audio[:valid]
    fb = slaney_filterbank(SAMPLE_RATE, N_FFT, N_MELS, 0.0, SAMPLE_RATE / 2)
    features = log_mel(signal, fb, np.hanning(WIN), 0.97, 2.0**-24)
    valid_frames = min(features.shape[1], valid // HOP)
    kept = features[:, :valid_frames]
    mean = kept.mean(axis=1, keepdims=True)
    std = np.sqrt(((kept - mean) ** 2).sum(axis=1, keepdims=True) / max(valid_frames - 1, 1)) + 1e-5
    normalised = np.zeros_like(features)
    normalised[:, :valid_frames] = (kept - mean) / std
    return {"validSamples": valid, "validFrames": valid_frames, "features": normalised.tolist()}


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[2] == "unified":
        json.dump(unified_features(sys.argv[3], int(sys.argv[4])), open(sys.argv[1], "w"))
    else:
        main()
