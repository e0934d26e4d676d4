"""Writes the designed models of the whole-file diarizer tests, their variants and faulty forms, and the parameters.

Usage: make_offline_diarizer_models.py OUTPUT_FOLDER
Each model is OUTPUT_FOLDER/<Name>.mlmodelc/ with "coremldata.bin" (the JSON description) and "model.onnx".
The weights are designed, not learned, over four synthetic voices: harmonic tones (fundamentals VOICES, harmonic
amplitudes HARMONICS) whose harmonics lie at least 65 Hz apart.
- "Segmentation": audio [1...32, 1, 160000] -> segments [n, 589, 8]. Hann-windowed cosine and sine kernels of 1090
  samples at every harmonic of each voice (stride 270) measure each voice's energy per frame; voice v sounds in local
  slot v mod 3 (voices 0 and 3 share slot 0), a sigmoid of the slot's log energy around ENERGY_THRESHOLD gives d in
  (-0.5, 0.5), and the score of a powerset class is the sum of d over its slots (0 for silence): the class of exactly
  the sounding slots wins.
- "FBank": audio [1, 1, 160000] -> fbank_features [1, 589, 12], the same band energies, one band per harmonic.
- "Embedding": fbank_features [1, 589, 12] and weights [1, 589] -> embedding [1, 256], the weighted mean of the
  frames' bands, each voice's bands along its own direction (seeded, near orthogonal): each voice points one way.
- Segmentation variants: "SegmentationSevenClasses", "SegmentationNineClasses" (class 8 scores as class 7 plus 0.01),
  "SegmentationLogProbs" (log-softmax named "log_probs"), "SegmentationOtherNames" ("voice_energy" [n, 589, 4] listed
  before the scores "frame_scores"), "SegmentationRankFour" ([n, 1, 589, 8]), "SegmentationHalfScores" (float16),
  "SegmentationFirstWindowOnly" ([1, 589, 8] whatever n) and "SegmentationRankTwo" ([589, 8] of the first window).
- "FBankWithoutFeatures" (its output is named "features") and "EmbeddingWithoutWeights" (its mask input is "mask").
- "EmbeddingNaNForVoiceThree": "Embedding" whose every value is NaN once voice 3's bands hold more than
  NAN_ENERGY of the weighted mean (the square root of a negative number, times 0, added to the embedding).
- "PldaRho": embeddings [1...32, 256] -> rho [n, 128] = embeddings x P, a fixed projection P (256 x 128, seeded
  Gaussian entries scaled by 5) that keeps directions apart, its features long enough for VBx to tell the voices apart.
- Faulty forms: "PldaRhoShort" (rho [n, 64], half the values) and "PldaRhoWithoutRho" (its output is named
  "projection").
- "plda-parameters.json": psi under "tensors" -> "psi" -> "data_base64" (little-endian float32, Base64).
- "plda-design.json": P (row-major, 256 x 128) and psi as plain numbers, for the tests' own arithmetic.
- "voices-design.json": the voices, the energy threshold and each voice's embedding direction.
"""
import base64
import json
import os
import sys

import numpy as np
from onnx import TensorProto, helper, numpy_helper

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from compiled_models import save  # noqa: E402 (found through the path above)

EMBEDDING = 256
RHO = 128
MAX_BATCH = 32

RATE = 16000
CHUNK = 160000
KERNEL = 1090
STRIDE = 270
FRAMES = (CHUNK - KERNEL) // STRIDE + 1  # 589
VOICES = [195.0, 260.0, 325.0, 455.0]  # Hz
HARMONICS = [1.0, 0.6, 0.35]
AMPLITUDE = 0.1  # of the fundamental at full syllable level
SLOTS = 3
ENERGY_THRESHOLD = 1.5e-3  # a voice's full level is about 0.015, its quietest syllable 0.0024
SHARPNESS = 4.0  # of the sigmoid, per unit of natural log energy
BANDS = len(VOICES) * len(HARMONICS)
EMBEDDING_GAIN = 100.0
NAN_ENERGY = 1e-3  # voice 3 alone brings its bands about 0.007
POWERSET = [(), (0,), (1,), (2,), (0, 1), (0, 2), (1, 2), (0, 1, 2)]


def projection():
    random = np.random.default_rng(20260)
    return (random.standard_normal((EMBEDDING, RHO)) * 5.0).astype(np.float32)


def psi():
    # Across-class variances falling from 8 to 0.5, as a trained PLDA's do.
    return np.geomspace(8.0, 0.5, RHO).astype(np.float32)


def feature(name, shape, shape_range=None, data_type="float32"):
    described = {"name": name, "dataType": data_type, "shape": shape}
    if shape_range is not None:
        described["shapeRange"] = shape_range
    return described


def projection_model(folder, name, matrix, output):
    width = matrix.shape[1]
    graph = helper.make_graph(
        [helper.make_node("MatMul", ["embeddings", "projection_matrix"], [output])], name,
        [helper.make_tensor_value_info("embeddings", TensorProto.FLOAT, ["batch", EMBEDDING])],
        [helper.make_tensor_value_info(output, TensorProto.FLOAT, ["batch", width])],
        [numpy_helper.from_array(matrix, "projection_matrix")])
    save(folder, name, graph, {
        "inputs": [feature("embeddings", [1, EMBEDDING], [[1, MAX_BATCH], [EMBEDDING, EMBEDDING]])],
        "outputs": [feature(output, [1, width], [[1, MAX_BATCH], [width, width]])]})


def const(name, array):
    return numpy_helper.from_array(np.asarray(array), name)


def info(name, shape, element=TensorProto.FLOAT):
    return helper.make_tensor_value_info(name, element, shape)


def harmonic_kernels():
    """Cosine and sine kernels, voice by voice and harmonic by harmonic: a matched sinusoid of amplitude A gives A."""
    window = np.hanning(KERNEL)
    n = np.arange(KERNEL)
    norm = window.sum() / 2
    kernels = []
    for pitch in VOICES:
        for h in range(len(HARMONICS)):
            phase = 2 * np.pi * pitch * (h + 1) * n / RATE
            kernels.append(np.cos(phase) * window / norm)
            kernels.append(np.sin(phase) * window / norm)
    return np.array(kernels, dtype=np.float32).reshape(len(kernels), 1, KERNEL)


def band_energy_nodes(groups):
    """audio [n, 1, CHUNK] -> energy [n, groups, FRAMES], the squared projections summed within each group."""
    return [
        helper.make_node("Conv", ["audio", "kernels"], ["projections"], strides=[STRIDE]),
        helper.make_node("Mul", ["projections", "projections"], ["squares"]),
        helper.make_node("Reshape", ["squares", "grouped_shape"], ["grouped"]),
        helper.make_node("ReduceSum", ["grouped", "group_axis"], ["energy"], keepdims=0),
    ], [
        const("kernels", harmonic_kernels()),
        const("grouped_shape", np.array([0, groups, 2 * len(VOICES) * len(HARMONICS) // groups, FRAMES], np.int64)),
        const("group_axis", np.array([2], dtype=np.int64)),
    ]


def powerset_scores(classes):
    matrix = np.zeros((SLOTS, classes), dtype=np.float32)
    for c, speakers in enumerate(POWERSET[:classes]):
        for s in speakers:
            matrix[s, c] = 1.0
    bias = np.zeros(classes, dtype=np.float32)
    if classes > len(POWERSET):
        matrix[:, len(POWERSET):] = 1.0
        bias[len(POWERSET):] = 0.01
    return matrix, bias


def segmentation(folder, name, classes=8, output="segments", form="batch"):
    nodes, initializers = band_energy_nodes(len(VOICES))
    voice_slots = np.zeros((len(VOICES), SLOTS), dtype=np.float32)
    for v in range(len(VOICES)):
        voice_slots[v, v % SLOTS] = 1.0
    matrix, bias = powerset_scores(classes)
    nodes += [
        helper.make_node("Transpose", ["energy"], ["voice_energy"], perm=[0, 2, 1]),
        helper.make_node("MatMul", ["voice_energy", "voice_slots"], ["slot_energy"]),
        helper.make_node("Add", ["slot_energy", "epsilon"], ["floored"]),
        helper.make_node("Log", ["floored"], ["log_energy"]),
        helper.make_node("Sub", ["log_energy", "log_threshold"], ["above"]),
        helper.make_node("Mul", ["above", "sharpness"], ["sharpened"]),
        helper.make_node("Sigmoid", ["sharpened"], ["sounding"]),
        helper.make_node("Sub", ["sounding", "half"], ["activity"]),
        helper.make_node("MatMul", ["activity", "powerset"], ["class_sums"]),
        helper.make_node("Add", ["class_sums", "class_bias"], ["scores"]),
    ]
    initializers += [
        const("voice_slots", voice_slots), const("epsilon", np.array([1e-9], dtype=np.float32)),
        const("log_threshold", np.array([np.log(ENERGY_THRESHOLD)], dtype=np.float32)),
        const("sharpness", np.array([SHARPNESS], dtype=np.float32)), const("half", np.array([0.5], np.float32)),
        const("powerset", matrix), const("class_bias", bias)]
    element = TensorProto.FLOAT
    data_type = "float32"
    shape, shape_range = [1, FRAMES, classes], [[1, MAX_BATCH], [FRAMES, FRAMES], [classes, classes]]
    extra = []
    if form == "logSoftmax":
        nodes.append(helper.make_node("LogSoftmax", ["scores"], [output], axis=-1))
    elif form == "half":
        nodes.append(helper.make_node("Cast", ["scores"], [output], to=TensorProto.FLOAT16))
        element, data_type = TensorProto.FLOAT16, "float16"
    elif form == "rankFour":
        nodes.append(helper.make_node("Unsqueeze", ["scores", "axis1"], [output]))
        initializers.append(const("axis1", np.array([1], dtype=np.int64)))
        shape = [1, 1, FRAMES, classes]
        shape_range = [[1, MAX_BATCH], [1, 1], [FRAMES, FRAMES], [classes, classes]]
    elif form in ("firstWindow", "rankTwo"):
        nodes.append(helper.make_node("Slice", ["scores", "zero", "one", "zero"], ["first"]))
        initializers += [const("zero", np.array([0], dtype=np.int64)), const("one", np.array([1], dtype=np.int64))]
        if form == "rankTwo":
            nodes.append(helper.make_node("Squeeze", ["first", "zero"], [output]))
            shape, shape_range = [FRAMES, classes], [[FRAMES, FRAMES], [classes, classes]]
        else:
            nodes.append(helper.make_node("Identity", ["first"], [output]))
            shape_range = [[1, 1], [FRAMES, FRAMES], [classes, classes]]
    else:
        nodes.append(helper.make_node("Identity", ["scores"], [output]))
    if form == "otherNames":
        extra = [feature("voice_energy", [1, FRAMES, len(VOICES)],
                         [[1, MAX_BATCH], [FRAMES, FRAMES], [len(VOICES), len(VOICES)]])]
    outputs = [info(output, ["batch"] + shape[1:] if len(shape) > 2 else shape, element)]
    if extra:
        outputs.insert(0, info("voice_energy", ["batch", FRAMES, len(VOICES)]))
    graph = helper.make_graph(nodes, name, [info("audio", ["batch", 1, CHUNK])], outputs, initializers)
    save(folder, name, graph, {
        "inputs": [feature("audio", [1, 1, CHUNK], [[1, MAX_BATCH], [1, 1], [CHUNK, CHUNK]])],
        "outputs": extra + [feature(output, shape, shape_range, data_type)]})


def fbank(folder, name, output="fbank_features"):
    nodes, initializers = band_energy_nodes(BANDS)
    nodes.append(helper.make_node("Transpose", ["energy"], [output], perm=[0, 2, 1]))
    graph = helper.make_graph(
        nodes, name, [info("audio", [1, 1, CHUNK])], [info(output, [1, FRAMES, BANDS])], initializers)
    save(folder, name, graph, {
        "inputs": [feature("audio", [1, 1, CHUNK])], "outputs": [feature(output, [1, FRAMES, BANDS])]})


def directions():
    random = np.random.default_rng(4417)
    vectors = random.standard_normal((len(VOICES), EMBEDDING))
    return (vectors / np.linalg.norm(vectors, axis=1, keepdims=True)).astype(np.float32)


def embedding(folder, name, weights="weights", nan_voice=None):
    spread = np.repeat(directions(), len(HARMONICS), axis=0) * EMBEDDING_GAIN
    nodes = [
        helper.make_node("Unsqueeze", [weights, "axis1"], ["frame_weights"]),
        helper.make_node("MatMul", ["frame_weights", "fbank_features"], ["weighted"]),
        helper.make_node("Reshape", ["weighted", "row_shape"], ["weighted_row"]),
        helper.make_node("ReduceSum", [weights, "axis1"], ["weight"], keepdims=1),
        helper.make_node("Add", ["weight", "epsilon"], ["safe_weight"]),
        helper.make_node("Div", ["weighted_row", "safe_weight"], ["mean"]),
        helper.make_node("MatMul", ["mean", "spread"], ["embedding" if nan_voice is None else "clean_embedding"]),
    ]
    initializers = [
        const("axis1", np.array([1], dtype=np.int64)), const("row_shape", np.array([1, BANDS], dtype=np.int64)),
        const("epsilon", np.array([1e-6], dtype=np.float32)), const("spread", spread.astype(np.float32))]
    if nan_voice is not None:
        selector = np.zeros((BANDS, 1), dtype=np.float32)
        selector[nan_voice * len(HARMONICS):(nan_voice + 1) * len(HARMONICS)] = 1.0
        nodes += [
            helper.make_node("MatMul", ["mean", "voice_selector"], ["voice_energy"]),
            helper.make_node("Sub", ["nan_energy", "voice_energy"], ["headroom"]),
            helper.make_node("Sqrt", ["headroom"], ["root"]),
            helper.make_node("Mul", ["root", "zero"], ["nan_or_zero"]),
            helper.make_node("Add", ["clean_embedding", "nan_or_zero"], ["embedding"]),
        ]
        initializers += [const("voice_selector", selector), const("nan_energy", np.array([NAN_ENERGY], np.float32)),
                         const("zero", np.array([0.0], dtype=np.float32))]
    graph = helper.make_graph(
        nodes, name, [info("fbank_features", [1, FRAMES, BANDS]), info(weights, [1, FRAMES])],
        [info("embedding", [1, EMBEDDING])], initializers)
    save(folder, name, graph, {
        "inputs": [feature("fbank_features", [1, FRAMES, BANDS]), feature(weights, [1, FRAMES])],
        "outputs": [feature("embedding", [1, EMBEDDING])]})


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    segmentation(folder, "Segmentation")
    segmentation(folder, "SegmentationSevenClasses", classes=7)
    segmentation(folder, "SegmentationNineClasses", classes=9)
    segmentation(folder, "SegmentationLogProbs", output="log_probs", form="logSoftmax")
    segmentation(folder, "SegmentationOtherNames", output="frame_scores", form="otherNames")
    segmentation(folder, "SegmentationRankFour", form="rankFour")
    segmentation(folder, "SegmentationHalfScores", form="half")
    segmentation(folder, "SegmentationFirstWindowOnly", form="firstWindow")
    segmentation(folder, "SegmentationRankTwo", form="rankTwo")
    fbank(folder, "FBank")
    fbank(folder, "FBankWithoutFeatures", output="features")
    embedding(folder, "Embedding")
    embedding(folder, "EmbeddingWithoutWeights", weights="mask")
    embedding(folder, "EmbeddingNaNForVoiceThree", nan_voice=3)
    with open(os.path.join(folder, "voices-design.json"), "w") as out:
        json.dump({"sampleRate": RATE, "amplitude": AMPLITUDE, "harmonics": HARMONICS, "pitches": VOICES,
                   "energyThreshold": ENERGY_THRESHOLD,
                   "directions": [[float(x) for x in row] for row in directions()]}, out)
    matrix = projection()
    projection_model(folder, "PldaRho", matrix, "rho")
    projection_model(folder, "PldaRhoShort", matrix[:, : RHO // 2].copy(), "rho")
    projection_model(folder, "PldaRhoWithoutRho", matrix, "projection")
    values = psi()
    encoded = base64.b64encode(values.astype("<f4").tobytes()).decode("ascii")
    with open(os.path.join(folder, "plda-parameters.json"), "w") as out:
        json.dump({"tensors": {"psi": {"dtype": "float32", "shape": [RHO], "data_base64": encoded}}}, out)
    with open(os.path.join(folder, "plda-design.json"), "w") as out:
        json.dump({"projection": [float(x) for x in matrix.reshape(-1)], "psi": [float(x) for x in values]}, out)


if __name__ == "__main__":
    main()
