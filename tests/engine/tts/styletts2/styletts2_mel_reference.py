"""The StyleTTS2 reference mel of raw float32 audio files, in float64 with numpy, for the extractor's test.

Usage: styletts2_mel_reference.py AUDIO.f32 [AUDIO.f32 ...]
Writes AUDIO.f32.mel beside each input: float64 values, band-major, 80 rows of one value per frame.
Steps: reflect padding by 1024 (edges repeated for audio shorter than the pad), frames of 2048 every 300 samples, a
periodic Hann window of 1200 centred in the frame, the DFT's power, an HTK filterbank of 80 bands laid out on the 16 kHz
scale without area normalisation, then (ln(E + 1e-5) + 4) / 4.
"""
import sys

import numpy as np

N_FFT, WIN, HOP, MELS, FILTER_RATE = 2048, 1200, 300, 80, 16000


def padded(audio):
    pad, n = N_FFT // 2, len(audio)
    if n == 0:
        return np.zeros(2 * pad)
    left = [audio[min(n - 1, pad - j)] for j in range(pad)]
    right = [audio[max(n - 2 - t, 0)] for t in range(pad)]
    return np.concatenate([left, audio, right])


def window():
    w = np.zeros(N_FFT)
    i = np.arange(WIN)
    w[(N_FFT - WIN) // 2:(N_FFT - WIN) // 2 + WIN] = 0.5 * (1 - np.cos(2 * np.pi * i / WIN))
    return w


def filterbank():
    mel = lambda f: 2595 * np.log10(1 + f / 700)
    hz = lambda m: 700 * (10 ** (m / 2595) - 1)
    edges = hz(np.linspace(mel(0.0), mel(FILTER_RATE / 2), MELS + 2))
    f = np.arange(N_FFT // 2 + 1) * FILTER_RATE / N_FFT
    lower, centre, upper = edges[:-2, None], edges[1:-1, None], edges[2:, None]
    rising = (f - lower) / (centre - lower)
    falling = (upper - f) / (upper - centre)
    weights = np.where(f <= centre, rising, falling)
    weights[(f < lower) | (f > upper)] = 0
    return np.maximum(weights, 0)


def mel(audio):
    x = padded(audio.astype(np.float64))
    frames = (len(x) - N_FFT) // HOP + 1
    stacked = np.stack([x[t * HOP:t * HOP + N_FFT] * window() for t in range(frames)])
    power = np.abs(np.fft.fft(stacked, axis=1)[:, :N_FFT // 2 + 1]) ** 2
    return ((np.log(power @ filterbank().T + 1e-5) + 4) / 4).T


def main():
    for path in sys.argv[1:]:
        np.ascontiguousarray(mel(np.fromfile(path, dtype=np.float32)), dtype=np.float64).tofile(path + ".mel")


if __name__ == "__main__":
    main()
