"""Writes a random-weight voice-cloning encoder of the real interface for bench/pockettts_manager.cpp.

pockettts_manager.py OUT writes OUT/mimi_encoderv2.mlmodelc: "audio" [1, 1, 240000] cut into 125 slices of 1920
samples, three 1024-wide projections with tanh between them, "conditioning" [1, 125, 1024].
"""

import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "engine", "tts", "pocket"))

from pocket_models import Designed, i64  # noqa: E402

rng = np.random.default_rng(37206)


def weight(*shape):
    return (rng.standard_normal(shape) / np.sqrt(shape[0])).astype(np.float32)


def encoder(folder):
    g = Designed()
    g.input("audio", [1, 1, 240000])
    hidden = g.node("Reshape", ["audio", g.const(i64([125, 1920]))])
    for rows in (1920, 1024, 1024):
        hidden = g.node("Tanh", [g.node("MatMul", [hidden, g.const(weight(rows, 1024))])])
    g.result(g.node("Reshape", [hidden, g.const(i64([1, 125, 1024]))]), "conditioning", [1, 125, 1024])
    g.save(folder, "mimi_encoderv2")


if __name__ == "__main__":
    os.makedirs(sys.argv[1], exist_ok=True)
    encoder(sys.argv[1])
