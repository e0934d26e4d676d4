"""Writes the designed offline Sortformer model of the offline diarizer tests and its faulty forms.

Usage: make_offline_sortformer_models.py OUTPUT_FOLDER
Each model is OUTPUT_FOLDER/<Name>.mlmodelc/; OUTPUT_FOLDER/voices-design.json describes the four test voices
(pitches, harmonic amplitudes, level) the designed model knows.

"SortformerOffline": "mel" [1, 128, 3072] (feature-major log-mel) and "mel_length" [1] -> "speaker_preds" [1, 384, 4].
The weights are designed, not learned. Each voice owns the mel bins where it alone is loud (measured here with the
test suite's own log-mel reference); the mean log-mel over those bins and over the valid mel frames of each group of 8
becomes a probability through a sigmoid around a threshold halfway between the voice sounding and the others sounding.
Output frames past "mel_length" score 0. Columns go to voices in the order the window first hears them (a voice
never heard comes after, in voice order), so a window that starts mid-conversation permutes them.
Faulty forms: "SortformerWithoutPreds" (its output is named "scores"), "SortformerIntPreds" (int32 output) and
"SortformerShortPreds" (100 x 4 values).
"""
import json
import os
import sys

import numpy as np
from onnx import TensorProto, helper

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, "support"))
sys.path.insert(0, HERE)
from compiled_models import Graph, feature, save, tensor  # noqa: E402
from mel_reference import SAMPLE_RATE, log_mel, slaney_filterbank  # noqa: E402

MELS, WINDOW, OUT, GROUP, SPEAKERS = 128, 3072, 384, 8, 4
PITCHES = [170.0, 290.0, 470.0, 710.0]
HARMONICS = [1.0, 0.5]
AMPLITUDE = 0.1
SHARPNESS = 3.0
MARGIN = 1.5  # natural-log units a voice's own bins stand above every other voice's level there


def render(voice, seconds):
    t = np.arange(int(seconds * SAMPLE_RATE)) / SAMPLE_RATE
    tone = sum(a * np.sin(2 * np.pi * PITCHES[voice] * (h + 1) * t + h) for h, a in enumerate(HARMONICS))
    return AMPLITUDE * (0.7 + 0.3 * np.cos(2 * np.pi * 4 * t)) * tone


def design():
    fb = slaney_filterbank(SAMPLE_RATE, 512, MELS, 0.0, SAMPLE_RATE / 2)
    window = np.hanning(400)
    levels = [log_mel(render(v, 1.0), fb, window, 0.97, 2.0**-24)[:, 5:-5] for v in range(SPEAKERS)]
    means = np.array([level.mean(axis=1) for level in levels])  # [voice, bin]
    weights = np.zeros((SPEAKERS, MELS))
    thresholds = np.zeros(SPEAKERS)
    for v in range(SPEAKERS):
        others = np.delete(means, v, axis=0).max(axis=0)
        own = means[v] > others + MARGIN
        if not own.any():
            raise SystemExit("voice %d owns no mel bin" % v)
        weights[v, own] = 1.0 / own.sum()
        # The voice's quietest 80 ms group against the loudest any other voice gives there.
        sounding = min(np.convolve(weights[v] @ levels[v], np.ones(GROUP) / GROUP, "valid"))
        silent = max(np.convolve(weights[v] @ levels[u], np.ones(GROUP) / GROUP, "valid").max()
                     for u in range(SPEAKERS) if u != v)
        if sounding <= silent:
            raise SystemExit("voice %d is not separable" % v)
        thresholds[v] = (sounding + silent) / 2
    return weights.astype(np.float32), thresholds.astype(np.float32)


def sortformer(folder, name, weights, thresholds, output="speaker_preds", frames=OUT, as_int=False):
    g = Graph()
    mel = g.node("Reshape", ["mel", g.const(np.array([MELS, WINDOW], dtype=np.int64))])
    stat = g.node("MatMul", [g.const(weights), mel])  # [voice, mel frame]
    length = g.node("Cast", ["mel_length"], to=TensorProto.FLOAT)
    valid = g.node("Cast", [g.node("Less", [g.const(np.arange(WINDOW, dtype=np.float32)), length])],
                   to=TensorProto.FLOAT)  # [mel frame]
    grouped_shape = g.const(np.array([SPEAKERS, OUT, GROUP], dtype=np.int64))
    summed = g.node("ReduceSum", [g.node("Reshape", [g.node("Mul", [stat, valid]), grouped_shape]),
                                  g.const(np.array([2], dtype=np.int64))], keepdims=0)
    counts = g.node("ReduceSum", [g.node("Reshape", [valid, g.const(np.array([OUT, GROUP], dtype=np.int64))]),
                                  g.const(np.array([1], dtype=np.int64))], keepdims=0)  # [out]
    mean = g.node("Div", [summed, g.node("Max", [counts, g.const(np.array([1.0], dtype=np.float32))])])
    above = g.node("Sub", [mean, g.const(thresholds.reshape(SPEAKERS, 1))])
    prob = g.node("Sigmoid", [g.node("Mul", [above, g.const(np.array([SHARPNESS], dtype=np.float32))])])
    out_valid = g.node("Cast", [g.node("Less", [g.const(np.arange(OUT, dtype=np.float32) * GROUP), length])],
                       to=TensorProto.FLOAT)
    prob = g.node("Transpose", [g.node("Mul", [prob, out_valid])], perm=[1, 0])  # [out, voice]
    # The frame each voice is first heard at (a large number when never), then each voice's rank by it.
    active = g.node("Cast", [g.node("Greater", [prob, g.const(np.array([0.5], dtype=np.float32))])],
                    to=TensorProto.FLOAT)
    big = 1e6
    index = g.const(np.arange(OUT, dtype=np.float32).reshape(OUT, 1) - big)
    first = g.node("ReduceMin", [g.node("Add", [g.node("Mul", [index, active]),
                                                g.const(np.array([big], dtype=np.float32))])], axes=[0], keepdims=0)
    row = g.node("Unsqueeze", [first, g.const(np.array([0], dtype=np.int64))])  # [1, u]
    column = g.node("Unsqueeze", [first, g.const(np.array([1], dtype=np.int64))])  # [v, 1]
    earlier = g.node("Cast", [g.node("Less", [row, column])], to=TensorProto.FLOAT)
    tied = g.node("Cast", [g.node("Equal", [row, column])], to=TensorProto.FLOAT)
    lower = g.const(np.tril(np.ones((SPEAKERS, SPEAKERS), dtype=np.float32), -1))
    rank = g.node("ReduceSum", [g.node("Add", [earlier, g.node("Mul", [tied, lower])]),
                                g.const(np.array([1], dtype=np.int64))], keepdims=1)  # [v, 1]
    permutation = g.node("Cast", [g.node("Equal", [rank, g.const(np.arange(SPEAKERS, dtype=np.float32).reshape(1, -1))])],
                         to=TensorProto.FLOAT)
    preds = g.node("MatMul", [prob, permutation])  # [out, column]
    if frames != OUT:
        preds = g.node("Slice", [preds, g.const(np.array([0], dtype=np.int64)),
                                 g.const(np.array([frames], dtype=np.int64))])
    preds = g.node("Unsqueeze", [preds, g.const(np.array([0], dtype=np.int64))])
    kind, onnx_type = "float32", TensorProto.FLOAT
    if as_int:
        preds = g.node("Cast", [g.node("Mul", [preds, g.const(np.array([100.0], dtype=np.float32))])],
                       to=TensorProto.INT32)
        kind, onnx_type = "int32", TensorProto.INT32
    g.output(preds, output)
    graph = helper.make_graph(g.nodes, name, [tensor("mel", TensorProto.FLOAT, [1, MELS, WINDOW]),
                                              tensor("mel_length", TensorProto.INT32, [1])],
                              [tensor(output, onnx_type, [1, frames, SPEAKERS])], g.constants)
    save(folder, name, graph, {
        "inputs": [feature("mel", "float32", [1, MELS, WINDOW]), feature("mel_length", "int32", [1])],
        "outputs": [feature(output, kind, [1, frames, SPEAKERS])]})


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    weights, thresholds = design()
    sortformer(folder, "SortformerOffline", weights, thresholds)
    sortformer(folder, "SortformerWithoutPreds", weights, thresholds, output="scores")
    sortformer(folder, "SortformerIntPreds", weights, thresholds, as_int=True)
    sortformer(folder, "SortformerShortPreds", weights, thresholds, frames=100)
    with open(os.path.join(folder, "voices-design.json"), "w") as out:
        json.dump({"pitches": PITCHES, "harmonics": HARMONICS, "amplitude": AMPLITUDE}, out)


if __name__ == "__main__":
    main()
