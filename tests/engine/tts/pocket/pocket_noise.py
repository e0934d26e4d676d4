"""Prints the flow noise a session draws: pocket_noise.py SEED TEMPERATURE FRAMES writes FRAMES lines of 32 values.

SplitMix64 seeds xoshiro256**; a uniform draw is the low 32 bits of an output times 2^24 + 1, redrawn while the low 32
bits of the product are at most 0xFFFF00, its high bits times 2^-24. A value is
sqrt(-2 ln(u1 + 2^-149)) cos(c u2) sqrt(T) in single precision, c the float 0x40C90FDA.
"""

import struct
import sys

import numpy as np

MASK = (1 << 64) - 1


def rotl(x, k):
    return ((x << k) | (x >> (64 - k))) & MASK


class Rng:
    def __init__(self, seed):
        self.s = []
        for k in range(1, 5):
            z = (seed + k * 0x9E3779B97F4A7C15) & MASK
            z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
            z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
            self.s.append(z ^ (z >> 31))

    def next(self):
        s = self.s
        result = (rotl((s[1] * 5) & MASK, 7) * 9) & MASK
        t = (s[1] << 17) & MASK
        s[2] ^= s[0]
        s[3] ^= s[1]
        s[1] ^= s[2]
        s[0] ^= s[3]
        s[2] ^= t
        s[3] = rotl(s[3], 45)
        return result

    def uniform(self):
        while True:
            product = (self.next() & 0xFFFFFFFF) * ((1 << 24) + 1)
            if (product & 0xFFFFFFFF) > 0xFFFF00:
                return np.float32(product >> 32) * np.float32(2.0 ** -24)


def main():
    seed, temperature, frames = int(sys.argv[1]), np.float32(float(sys.argv[2])), int(sys.argv[3])
    rng = Rng(seed)
    two_pi = np.frombuffer(struct.pack("<I", 0x40C90FDA), dtype="<f4")[0]
    smallest = np.float32(2.0 ** -149)
    for _ in range(frames):
        values = []
        for _ in range(32):
            u1 = rng.uniform()
            u2 = rng.uniform()
            value = np.sqrt(np.float32(-2) * np.log(np.float32(u1 + smallest))) * np.cos(np.float32(two_pi * u2))
            values.append(repr(float(np.float32(value * np.sqrt(temperature)))))
        print(" ".join(values))


if __name__ == "__main__":
    main()
