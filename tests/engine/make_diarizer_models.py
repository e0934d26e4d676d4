"""Writes the designed segmentation and embedding models of the chunked diarizer tests, their probes and faulty forms.

Usage: make_diarizer_models.py OUTPUT_FOLDER
Each model is OUTPUT_FOLDER/<Name>.mlmodelc/ with "coremldata.bin" (the JSON description) and "model.onnx";
OUTPUT_FOLDER/voices.json describes the synthetic voices the designed models know (pitch, harmonic amplitudes).

The weights are designed, not learned. A test voice is a harmonic tone whose three harmonics lie at least 65 Hz from
every harmonic of the other voices.
- "pyannote_segmentation": audio [1, 1, 160000] -> segments [1, 589, 7]. A convolution (Hann-windowed cosine and sine
  kernels of 1090 samples at every harmonic of each voice, stride 270) measures each voice's energy per frame; a
  sigmoid of its log energy around a threshold gives d in (-0.5, 0.5), and the score of a powerset class is the sum of
  d over the speakers of the class (0 for silence), so the frame's best class is the set of voices that sound.
- "wespeaker_v2": waveform [3, 160000] and mask [3, 589] -> embedding [3, 256]. The waveform is halved in rate, then
  256 Hann-windowed cosine bands from 60 to 1500 Hz (545 samples, stride 135, frame for frame with the segmentation)
  give band energies whose masked mean, scaled, is the embedding: one voice points one way in every chunk and two
  voices are near orthogonal.
- Probes: "SegmentationProbe" echoes its first 589 x 7 input samples as the scores and returns its input as
  "audio_echo"; "EmbeddingProbe" reports what it was fed: 128 waveform values at a stride of 1250, 127 mask values at
  MASK_PROBE_FRAMES, and the mask's sum.
- Faulty forms: "SegmentationEightClasses" (8 scores a frame), "SegmentationWithoutSegments" (its output is named
  "scores"), "EmbeddingShort" ([3, 80], 240 values), "EmbeddingWithoutEmbedding" (named "vector") and
  "EmbeddingFailsPastFifty" (the probe, whose run fails when the first mask sums to 50 or more).
"""
import json
import os
import sys

import numpy as np
from onnx import TensorProto, helper, numpy_helper

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from compiled_models import save  # noqa: E402 (found through the path above)

RATE = 16000
CHUNK = 160000
KERNEL = 1090
STRIDE = 270
FRAMES = (CHUNK - KERNEL) // STRIDE + 1  # 589
CLASSES = 7
POWERSET = [(), (0,), (1,), (2,), (0, 1), (0, 2), (1, 2)]

VOICES = [195.0, 260.0, 325.0]  # Hz, the fundamentals of the three test voices
HARMONICS = [1.0, 0.6, 0.35]
AMPLITUDE = 0.1  # of the fundamental at full syllable level
ENERGY_THRESHOLD = 1e-3  # a voice sounds above this energy (its full level is about 0.015)
SHARPNESS = 4.0  # of the sigmoid, per unit of natural log energy

BANDS = 256
BAND_KERNEL = KERNEL // 2  # 545, at half rate
BAND_STRIDE = STRIDE // 2  # 135
EMBEDDING_GAIN = 600.0

WAVEFORM_PROBE_STRIDE = 1250  # 128 values
MASK_PROBE_FRAMES = [round(k * (FRAMES - 1) / 126) for k in range(127)]


def const(name, array):
    return numpy_helper.from_array(np.asarray(array), name)


def feature(name, shape):
    return {"name": name, "dataType": "float32", "shape": shape}


def info(name, shape):
    return helper.make_tensor_value_info(name, TensorProto.FLOAT, shape)


def segmentation_kernels():
    window = np.hanning(KERNEL)
    n = np.arange(KERNEL)
    norm = window.sum() / 2  # a matched sinusoid of amplitude A gives A
    kernels = []
    for pitch in VOICES:
        for h in range(len(HARMONICS)):
            phase = 2 * np.pi * pitch * (h + 1) * n / RATE
            kernels.append(np.cos(phase) * window / norm)
            kernels.append(np.sin(phase) * window / norm)
    return np.array(kernels, dtype=np.float32).reshape(len(kernels), 1, KERNEL)


def powerset_matrix():
    matrix = np.zeros((3, CLASSES), dtype=np.float32)
    for c, speakers in enumerate(POWERSET):
        for s in speakers:
            matrix[s, c] = 1.0
    return matrix


def segmentation(folder):
    per_voice = 2 * len(HARMONICS)
    nodes = [
        helper.make_node("Conv", ["audio", "kernels"], ["projections"], strides=[STRIDE]),
        helper.make_node("Mul", ["projections", "projections"], ["squares"]),
        helper.make_node("Reshape", ["squares", "grouped_shape"], ["grouped"]),
        helper.make_node("ReduceSum", ["grouped", "group_axis"], ["energy"], keepdims=0),
        helper.make_node("Add", ["energy", "epsilon"], ["floored"]),
        helper.make_node("Log", ["floored"], ["log_energy"]),
        helper.make_node("Sub", ["log_energy", "log_threshold"], ["above"]),
        helper.make_node("Mul", ["above", "sharpness"], ["sharpened"]),
        helper.make_node("Sigmoid", ["sharpened"], ["sounding"]),
        helper.make_node("Sub", ["sounding", "half"], ["activity"]),
        helper.make_node("Transpose", ["activity"], ["by_frame"], perm=[0, 2, 1]),
        helper.make_node("MatMul", ["by_frame", "powerset"], ["segments"]),
    ]
    graph = helper.make_graph(
        nodes, "pyannote_segmentation", [info("audio", [1, 1, CHUNK])], [info("segments", [1, FRAMES, CLASSES])],
        [const("kernels", segmentation_kernels()),
         const("grouped_shape", np.array([1, len(VOICES), per_voice, FRAMES], dtype=np.int64)),
         const("group_axis", np.array([2], dtype=np.int64)),
         const("epsilon", np.array([1e-9], dtype=np.float32)),
         const("log_threshold", np.array([np.log(ENERGY_THRESHOLD)], dtype=np.float32)),
         const("sharpness", np.array([SHARPNESS], dtype=np.float32)),
         const("half", np.array([0.5], dtype=np.float32)),
         const("powerset", powerset_matrix())])
    save(folder, "pyannote_segmentation", graph, {
        "inputs": [feature("audio", [1, 1, CHUNK])], "outputs": [feature("segments", [1, FRAMES, CLASSES])]})


def band_kernels():
    window = np.hanning(BAND_KERNEL)
    n = np.arange(BAND_KERNEL)
    half_rate = RATE / 2
    frequencies = np.linspace(60.0, 1500.0, BANDS)
    kernels = np.cos(2 * np.pi * frequencies[:, None] * n[None, :] / half_rate) * window[None, :] / (window.sum() / 2)
    return kernels.astype(np.float32).reshape(BANDS, 1, BAND_KERNEL)


def halving_kernel():
    taps = np.arange(15) - 7
    low_pass = np.sinc(taps / 2) * np.hamming(15)
    return (low_pass / low_pass.sum()).astype(np.float32).reshape(1, 1, 15)


def embedding(folder):
    nodes = [
        helper.make_node("Unsqueeze", ["waveform", "axis1"], ["rows"]),
        helper.make_node("Conv", ["rows", "halving"], ["halved"], strides=[2], pads=[7, 7]),
        helper.make_node("Conv", ["halved", "bands"], ["band_projections"], strides=[BAND_STRIDE]),
        helper.make_node("Mul", ["band_projections", "band_projections"], ["band_energy"]),
        helper.make_node("Unsqueeze", ["mask", "axis1"], ["frame_weights"]),
        helper.make_node("Mul", ["band_energy", "frame_weights"], ["masked"]),
        helper.make_node("ReduceSum", ["masked", "axis2"], ["masked_sum"], keepdims=0),
        helper.make_node("ReduceSum", ["mask", "axis1"], ["weight"], keepdims=1),
        helper.make_node("Add", ["weight", "epsilon"], ["safe_weight"]),
        helper.make_node("Div", ["masked_sum", "safe_weight"], ["mean"]),
        helper.make_node("Mul", ["mean", "gain"], ["embedding"]),
    ]
    graph = helper.make_graph(
        nodes, "wespeaker_v2", [info("waveform", [3, CHUNK]), info("mask", [3, FRAMES])],
        [info("embedding", [3, BANDS])],
        [const("axis1", np.array([1], dtype=np.int64)), const("axis2", np.array([2], dtype=np.int64)),
         const("halving", halving_kernel()), const("bands", band_kernels()),
         const("epsilon", np.array([1e-6], dtype=np.float32)),
         const("gain", np.array([EMBEDDING_GAIN], dtype=np.float32))])
    save(folder, "wespeaker_v2", graph, {
        "inputs": [feature("waveform", [3, CHUNK]), feature("mask", [3, FRAMES])],
        "outputs": [feature("embedding", [3, BANDS])]})


def echoed_scores(folder, name, classes, output):
    nodes = [
        helper.make_node("Reshape", ["audio", "flat_shape"], ["flat"]),
        helper.make_node("Slice", ["flat", "starts", "ends"], ["leading"]),
        helper.make_node("Reshape", ["leading", "scores_shape"], [output]),
        helper.make_node("Identity", ["audio"], ["audio_echo"]),
    ]
    graph = helper.make_graph(
        nodes, name, [info("audio", [1, 1, CHUNK])],
        [info(output, [1, FRAMES, classes]), info("audio_echo", [1, 1, CHUNK])],
        [const("flat_shape", np.array([CHUNK], dtype=np.int64)), const("starts", np.array([0], dtype=np.int64)),
         const("ends", np.array([FRAMES * classes], dtype=np.int64)),
         const("scores_shape", np.array([1, FRAMES, classes], dtype=np.int64))])
    save(folder, name, graph, {
        "inputs": [feature("audio", [1, 1, CHUNK])],
        "outputs": [feature(output, [1, FRAMES, classes]), feature("audio_echo", [1, 1, CHUNK])]})


def reported_feed(folder, name, width, output, fails_past=None):
    """The probe's report of its inputs, cut to `width` values a row."""
    nodes = [
        helper.make_node("Gather", ["waveform", "waveform_at"], ["waveform_values"], axis=1),
        helper.make_node("Gather", ["mask", "mask_at"], ["mask_values"], axis=1),
        helper.make_node("ReduceSum", ["mask", "axis1"], ["mask_sum"], keepdims=1),
        helper.make_node("Concat", ["waveform_values", "mask_values", "mask_sum"], ["report"], axis=1),
        helper.make_node("Slice", ["report", "zero", "width", "axis1"], ["reported"]),
    ]
    initializers = [
        const("waveform_at", np.arange(128, dtype=np.int64) * WAVEFORM_PROBE_STRIDE),
        const("mask_at", np.array(MASK_PROBE_FRAMES, dtype=np.int64)),
        const("axis1", np.array([1], dtype=np.int64)), const("zero", np.array([0], dtype=np.int64)),
        const("width", np.array([width], dtype=np.int64))]
    if fails_past is None:
        nodes.append(helper.make_node("Identity", ["reported"], [output]))
    else:
        # Gathering at the first mask's sum from a table of `fails_past` entries fails once the sum reaches it.
        nodes += [
            helper.make_node("Gather", ["mask_sum", "zero_scalar"], ["first_sum"], axis=0),
            helper.make_node("Floor", ["first_sum"], ["whole_sum"]),
            helper.make_node("Cast", ["whole_sum"], ["index"], to=TensorProto.INT64),
            helper.make_node("Gather", ["table", "index"], ["picked"], axis=0),
            helper.make_node("Mul", ["picked", "nothing"], ["zeroed"]),
            helper.make_node("Add", ["reported", "zeroed"], [output]),
        ]
        initializers += [const("zero_scalar", np.array(0, dtype=np.int64)),
                         const("table", np.zeros(fails_past, dtype=np.float32)),
                         const("nothing", np.array([0.0], dtype=np.float32))]
    graph = helper.make_graph(
        nodes, name, [info("waveform", [3, CHUNK]), info("mask", [3, FRAMES])], [info(output, [3, width])],
        initializers)
    save(folder, name, graph, {
        "inputs": [feature("waveform", [3, CHUNK]), feature("mask", [3, FRAMES])],
        "outputs": [feature(output, [3, width])]})


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    segmentation(folder)
    embedding(folder)
    echoed_scores(folder, "SegmentationProbe", CLASSES, "segments")
    echoed_scores(folder, "SegmentationEightClasses", 8, "segments")
    echoed_scores(folder, "SegmentationWithoutSegments", CLASSES, "scores")
    reported_feed(folder, "EmbeddingProbe", BANDS, "embedding")
    reported_feed(folder, "EmbeddingShort", 80, "embedding")
    reported_feed(folder, "EmbeddingWithoutEmbedding", BANDS, "vector")
    reported_feed(folder, "EmbeddingFailsPastFifty", BANDS, "embedding", fails_past=50)
    with open(os.path.join(folder, "voices.json"), "w") as out:
        json.dump({"sampleRate": RATE, "amplitude": AMPLITUDE, "harmonics": HARMONICS, "pitches": VOICES,
                   "energyThreshold": ENERGY_THRESHOLD, "waveformProbeStride": WAVEFORM_PROBE_STRIDE,
                   "maskProbeFrames": MASK_PROBE_FRAMES}, out, indent=1)


if __name__ == "__main__":
    main()
