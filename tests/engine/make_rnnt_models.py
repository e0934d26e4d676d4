"""Writes the designed models of the RNN-T decoder tests and the tone recordings of their end to end.

Usage: make_rnnt_models.py OUTPUT_FOLDER
Each model is OUTPUT_FOLDER/<Name>.mlmodelc/ with "coremldata.bin" (the JSON description) and "model.onnx".

The weights are designed, not learned. An encoder frame (HIDDEN values) carries in its first slots the weight of each
candidate token (one list for the Unified model, one for the end-of-utterance model). A decoder's "decoder" output is
the one-hot slot of the token it was fed, and each step adds 1 to every hidden and cell value, so the state counts the
steps. The joint emits the frame's heaviest token unless the decoder output already holds it, else blank.

The Unified encoder stand-in pools 8 normalised mel frames into one encoder frame and maps the mel band at the centre
of each code tone onto its token's slot, where a value past SLOT_THRESHOLD spells the token. Normalisation makes any
variation of a band count, however small, so every code tone hums through the whole recording, swelling by 3 dB once
per encoder frame: the swell outweighs what leaks into a band, and pooling a whole swell averages it out, so a silent
band stays near 0 in windows of any length; spoken, the tone is 20 dB louder and stands above the threshold even in
the shortest first windows, where it fills half the valid frames. Tone WAVs (16 kHz, 16-bit) of designed sentences
are written beside the models, each with a JSON list of its tokens and their first encoder frames.
"""
import json
import os
import sys
import wave

import numpy as np
from onnx import TensorProto, helper, numpy_helper

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compiled_models import save  # noqa: E402 (found through the path above)
from mel_reference import hz_to_mel, mel_to_hz  # noqa: E402

HIDDEN = 32
PROJECTION = 640

UNIFIED_BLANK = 1024
UNIFIED_TOKENS = [100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111]
UNIFIED_CANDIDATES = [UNIFIED_BLANK] + UNIFIED_TOKENS
UNIFIED_PIECES = {100: "▁the", 101: "▁cat", 102: "▁sat", 103: "▁on", 104: "▁a", 105: "▁mat", 106: ".", 107: "▁dog",
                  108: "▁ran", 109: "▁far", 110: "s", 111: ","}

EOU_BLANK = 1026
EOU_ID = 1024
EOU_CANDIDATES = [EOU_BLANK, EOU_ID] + UNIFIED_TOKENS

SAMPLE_RATE = 16000
HOP = 160
POOL = 8
FRAME = HOP * POOL
N_MELS = 128
TONE_FRAMES = 3  # encoder frames a spoken tone lasts
GAP_FRAMES = 2  # hum-only encoder frames after each
FIRST_FRAME = 2
LOUD = 3.0  # before dividing by the number of tones
HUM = 0.3
HUM_SWELL_DB = 3.0
HUM_PERIOD_SECONDS = FRAME / SAMPLE_RATE  # one encoder frame
SLOT_THRESHOLD = 0.5  # normalised band value above which a frame spells its token

def const(name, array):
    return numpy_helper.from_array(np.asarray(array), name)


def feature(name, data_type, shape, shape_range=None):
    described = {"name": name, "dataType": data_type, "shape": shape}
    if shape_range is not None:
        described["shapeRange"] = shape_range
    return described


def value_info(name, data_type, shape):
    return helper.make_tensor_value_info(name, data_type, shape)


def decoder(folder, name, candidates, layers, steps=1, decoder_type=TensorProto.FLOAT, outputs=("h_out", "c_out")):
    """targets, target_length, h_in, c_in -> "decoder" [1, 640, steps] (the fed token's one-hot slot in the last
    step, ones before it) and the states plus one."""
    state = [layers, 1, PROJECTION]
    nodes = [
        helper.make_node("Equal", ["targets", "candidates"], ["hit"]),
        helper.make_node("Cast", ["hit"], ["onehot"], to=TensorProto.FLOAT),
        helper.make_node("Reshape", ["onehot", "row"], ["onehot_row"]),
        helper.make_node("Pad", ["onehot_row", "pads"], ["column"]),
        helper.make_node("Concat", ["earlier", "column"] if steps > 1 else ["column"], ["steps"], axis=2),
        helper.make_node("Cast", ["steps"], ["decoder"], to=decoder_type),
        helper.make_node("Cast", ["target_length"], ["length"], to=TensorProto.FLOAT),
        helper.make_node("Add", ["h_in", "length"], ["h_out"]),
        helper.make_node("Add", ["c_in", "one"], ["c_out"]),
    ]
    initializers = [const("candidates", np.array(candidates, dtype=np.int32)),
                    const("row", np.array([1, len(candidates), 1], dtype=np.int64)),
                    const("pads", np.array([0, 0, 0, 0, PROJECTION - len(candidates), 0], dtype=np.int64)),
                    const("one", np.array([1.0], dtype=np.float32))]
    if steps > 1:
        initializers.append(const("earlier", np.ones((1, PROJECTION, steps - 1), dtype=np.float32)))
    type_name = "float32" if decoder_type == TensorProto.FLOAT else "float16"
    graph = helper.make_graph(
        nodes, name,
        [value_info("targets", TensorProto.INT32, [1, 1]), value_info("target_length", TensorProto.INT32, [1]),
         value_info("h_in", TensorProto.FLOAT, state), value_info("c_in", TensorProto.FLOAT, state)],
        [value_info("decoder", decoder_type, [1, PROJECTION, steps])]
        + [value_info(out, TensorProto.FLOAT, state) for out in outputs],
        initializers)
    save(folder, name, graph, {
        "inputs": [feature("targets", "int32", [1, 1]), feature("target_length", "int32", [1]),
                   feature("h_in", "float32", state), feature("c_in", "float32", state)],
        "outputs": [feature("decoder", type_name, [1, PROJECTION, steps])]
        + [feature(out, "float32", state) for out in outputs]})


def joint_nodes(candidates, initializers, decoder_input="decoder_step"):
    """logits = 20 e (1 - 2 p) - 10, blank 0: the heaviest slot above 0.5 that the decoder does not hold."""
    bias = np.full(len(candidates), -10.0, dtype=np.float32)
    bias[0] = 0.0
    initializers += [const("bias", bias), const("twenty", np.array([20.0], dtype=np.float32)),
                     const("two", np.array([2.0], dtype=np.float32)), const("one_f", np.array([1.0], dtype=np.float32)),
                     const("flat_encoder", np.array([HIDDEN], dtype=np.int64)),
                     const("flat_decoder", np.array([PROJECTION], dtype=np.int64)),
                     const("slot_start", np.array([0], dtype=np.int64)),
                     const("slot_end", np.array([len(candidates)], dtype=np.int64)),
                     const("token_candidates", np.array(candidates, dtype=np.int32)),
                     const("scalar_shape", np.array([1, 1, 1], dtype=np.int64))]
    return [
        helper.make_node("Reshape", ["encoder_step", "flat_encoder"], ["e_all"]),
        helper.make_node("Reshape", [decoder_input, "flat_decoder"], ["p_all"]),
        helper.make_node("Slice", ["e_all", "slot_start", "slot_end"], ["e"]),
        helper.make_node("Slice", ["p_all", "slot_start", "slot_end"], ["p"]),
        helper.make_node("Mul", ["p", "two"], ["p2"]),
        helper.make_node("Sub", ["one_f", "p2"], ["fresh"]),
        helper.make_node("Mul", ["e", "fresh"], ["ef"]),
        helper.make_node("Mul", ["ef", "twenty"], ["ef20"]),
        helper.make_node("Add", ["ef20", "bias"], ["logits"]),
        helper.make_node("ArgMax", ["logits"], ["slot"], axis=0, keepdims=0),
        helper.make_node("Gather", ["token_candidates", "slot"], ["token"], axis=0),
        helper.make_node("Reshape", ["token", "scalar_shape"], ["token_id"]),
    ]


def joint(folder, name, candidates, prob="scalar", token_type="int32"):
    """prob: "scalar", None or "empty"; token_type "int32", "float32" or "empty"."""
    initializers = []
    nodes = joint_nodes(candidates, initializers)
    scalar = [1, 1, 1]
    if token_type == "float32":
        nodes[-1] = helper.make_node("Reshape", ["token", "scalar_shape"], ["token_int"])
        nodes.append(helper.make_node("Cast", ["token_int"], ["token_id"], to=TensorProto.FLOAT))
    elif token_type == "empty":
        nodes[-1] = helper.make_node("Reshape", ["token", "scalar_shape"], ["token_full"])
        nodes.append(helper.make_node("Slice", ["token_full", "none_start", "none_end", "last_axis"], ["token_id"]))
    outputs = [value_info("token_id", TensorProto.FLOAT if token_type == "float32" else TensorProto.INT32,
                          [1, 1, 0] if token_type == "empty" else scalar)]
    described = [feature("token_id", "float32" if token_type == "float32" else "int32",
                         [1, 1, 0] if token_type == "empty" else scalar)]
    initializers += [const("none_start", np.array([0], dtype=np.int64)),
                     const("none_end", np.array([0], dtype=np.int64)),
                     const("last_axis", np.array([2], dtype=np.int64))]
    if prob is not None:
        nodes += [helper.make_node("Softmax", ["logits"], ["probabilities"], axis=0),
                  helper.make_node("ReduceMax", ["probabilities"], ["best"], keepdims=1),
                  helper.make_node("Reshape", ["best", "scalar_shape"], ["prob_full"])]
        if prob == "empty":
            nodes.append(helper.make_node("Slice", ["prob_full", "none_start", "none_end", "last_axis"],
                                          ["token_prob"]))
        else:
            nodes.append(helper.make_node("Identity", ["prob_full"], ["token_prob"]))
        shape = [1, 1, 0] if prob == "empty" else scalar
        outputs.append(value_info("token_prob", TensorProto.FLOAT, shape))
        described.append(feature("token_prob", "float32", shape))
    graph = helper.make_graph(
        nodes, name,
        [value_info("encoder_step", TensorProto.FLOAT, [1, HIDDEN, 1]),
         value_info("decoder_step", TensorProto.FLOAT, [1, PROJECTION, 1])],
        outputs, initializers)
    save(folder, name, graph, {
        "inputs": [feature("encoder_step", "float32", [1, HIDDEN, 1]),
                   feature("decoder_step", "float32", [1, PROJECTION, 1])],
        "outputs": described})


def fused(folder, name, outputs=("token_id", "h_out", "c_out")):
    """targets, h_in, c_in, encoder_step -> the end-of-utterance joint's token and the states plus one."""
    state = [1, 1, PROJECTION]
    initializers = [const("candidates", np.array(EOU_CANDIDATES, dtype=np.int32)),
                    const("pads", np.array([0, 0, 0, PROJECTION - len(EOU_CANDIDATES)], dtype=np.int64)),
                    const("one", np.array([1.0], dtype=np.float32))]
    nodes = [helper.make_node("Equal", ["targets", "candidates"], ["hit"]),
             helper.make_node("Cast", ["hit"], ["onehot"], to=TensorProto.FLOAT),
             helper.make_node("Pad", ["onehot", "pads"], ["projection"])]
    nodes += joint_nodes(EOU_CANDIDATES, initializers, decoder_input="projection")
    nodes += [helper.make_node("Add", ["h_in", "one"], ["h_out"]), helper.make_node("Add", ["c_in", "one"], ["c_out"])]
    kinds = {"token_id": (TensorProto.INT32, "int32", [1, 1, 1]), "h_out": (TensorProto.FLOAT, "float32", state),
             "c_out": (TensorProto.FLOAT, "float32", state)}
    graph = helper.make_graph(
        nodes, name,
        [value_info("targets", TensorProto.INT32, [1, 1]), value_info("h_in", TensorProto.FLOAT, state),
         value_info("c_in", TensorProto.FLOAT, state), value_info("encoder_step", TensorProto.FLOAT, [1, HIDDEN, 1])],
        [value_info(out, kinds[out][0], kinds[out][2]) for out in outputs], initializers)
    save(folder, name, graph, {
        "inputs": [feature("targets", "int32", [1, 1]), feature("h_in", "float32", state),
                   feature("c_in", "float32", state), feature("encoder_step", "float32", [1, HIDDEN, 1])],
        "outputs": [feature(out, kinds[out][1], kinds[out][2]) for out in outputs]})


def band_centres():
    edges = mel_to_hz(np.linspace(hz_to_mel(0.0), hz_to_mel(SAMPLE_RATE / 2), N_MELS + 2))
    return edges[1:-1]


# Code bands spread over the spectrum, far enough apart that a loud tone's leakage stays under the next band's hum.
CODE_BANDS = [20 + 9 * i for i in range(len(UNIFIED_TOKENS))]


def encoder(folder, name):
    """mel [1, 128, F], mel_length [1] -> "encoder" [1, HIDDEN, F / 8] (floor) and "encoder_length" [1]."""
    weights = np.zeros((HIDDEN, N_MELS), dtype=np.float32)
    for token, band in zip(UNIFIED_TOKENS, CODE_BANDS):
        weights[UNIFIED_CANDIDATES.index(token), band] = 1.0
    initializers = [const("map", weights), const("batch_axis", np.array([0], dtype=np.int64)),
                    const("threshold", np.array([SLOT_THRESHOLD - 0.5], dtype=np.float32)),
                    const("pool", np.array([POOL], dtype=np.int32))]
    nodes = [
        helper.make_node("AveragePool", ["mel"], ["pooled"], kernel_shape=[POOL], strides=[POOL]),
        helper.make_node("Squeeze", ["pooled", "batch_axis"], ["pooled_2d"]),
        helper.make_node("MatMul", ["map", "pooled_2d"], ["mapped"]),
        helper.make_node("Sub", ["mapped", "threshold"], ["above"]),
        helper.make_node("Relu", ["above"], ["frames"]),
        helper.make_node("Unsqueeze", ["frames", "batch_axis"], ["encoder"]),
        helper.make_node("Div", ["mel_length", "pool"], ["encoder_length"]),
    ]
    graph = helper.make_graph(
        nodes, name,
        [value_info("mel", TensorProto.FLOAT, [1, N_MELS, "F"]), value_info("mel_length", TensorProto.INT32, [1])],
        [value_info("encoder", TensorProto.FLOAT, [1, HIDDEN, None]),
         value_info("encoder_length", TensorProto.INT32, [1])], initializers)
    save(folder, name, graph, {
        "inputs": [feature("mel", "float32", [1, N_MELS, 769], [[1, 1], [N_MELS, N_MELS], [8, 4000]]),
                   feature("mel_length", "int32", [1])],
        "outputs": [feature("encoder", "float32", [1, HIDDEN, -1]), feature("encoder_length", "int32", [1])]})


def tone_wav(folder, name, seconds, sentence, first_frame=FIRST_FRAME):
    """Each token's tone is loud for TONE_FRAMES encoder frames, then GAP_FRAMES of hum; every code tone hums."""
    total = int(seconds * SAMPLE_RATE)
    t = np.arange(total) / SAMPLE_RATE
    centres = band_centres()
    samples = np.zeros(total)
    spoken = []
    loud = {token: np.zeros(total) for token in UNIFIED_TOKENS}
    frame = first_frame
    i = 0
    while (frame + TONE_FRAMES) * FRAME <= total:
        token = sentence[i % len(sentence)]
        loud[token][frame * FRAME:(frame + TONE_FRAMES) * FRAME] = 1.0
        spoken.append([token, frame])
        frame += TONE_FRAMES + GAP_FRAMES
        i += 1
    for k, (token, band) in enumerate(zip(UNIFIED_TOKENS, CODE_BANDS)):
        # The hum swells by +-3 dB, each band in its own phase, so a band's own level always outweighs what
        # leaks into it from the other tones; pooled over a whole swell, a silent band stays near its mean.
        swell = 10 ** (HUM_SWELL_DB / 20 * np.sin(2 * np.pi * t / HUM_PERIOD_SECONDS + k))
        level = HUM * swell + (LOUD - HUM) * loud[token]
        samples += level * np.sin(2 * np.pi * centres[band] * t) / len(UNIFIED_TOKENS)
    pcm = np.round(np.clip(samples, -1, 1) * 32767).astype("<i2")
    with wave.open(os.path.join(folder, name + ".wav"), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(SAMPLE_RATE)
        out.writeframes(pcm.tobytes())
    with open(os.path.join(folder, name + ".json"), "w") as out:
        json.dump({"samples": total, "tokens": spoken}, out)


# "the cat sat on a mat. the dog ran far, the cats sat." never the same token twice in a row.
SENTENCE = [100, 101, 102, 103, 104, 105, 106, 100, 107, 108, 109, 111, 100, 101, 110, 102, 106]


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    decoder(folder, "UnifiedDecoder", UNIFIED_CANDIDATES, layers=2)
    decoder(folder, "UnifiedDecoderHalf", UNIFIED_CANDIDATES, layers=2, decoder_type=TensorProto.FLOAT16)
    decoder(folder, "UnifiedDecoderNoCOut", UNIFIED_CANDIDATES, layers=2, outputs=("h_out",))
    joint(folder, "UnifiedJoint", UNIFIED_CANDIDATES)
    joint(folder, "UnifiedJointNoProb", UNIFIED_CANDIDATES, prob=None)
    joint(folder, "UnifiedJointEmptyProb", UNIFIED_CANDIDATES, prob="empty")
    joint(folder, "UnifiedJointFloatToken", UNIFIED_CANDIDATES, token_type="float32")
    joint(folder, "UnifiedJointEmptyToken", UNIFIED_CANDIDATES, token_type="empty")
    decoder(folder, "EouDecoder", EOU_CANDIDATES, layers=1)
    decoder(folder, "EouDecoderTwoSteps", EOU_CANDIDATES, layers=1, steps=2)
    decoder(folder, "EouDecoderNoHOut", EOU_CANDIDATES, layers=1, outputs=("c_out",))
    decoder(folder, "EouDecoderHalf", EOU_CANDIDATES, layers=1, decoder_type=TensorProto.FLOAT16)
    joint(folder, "EouJoint", EOU_CANDIDATES, prob=None)
    fused(folder, "EouFused")
    fused(folder, "EouFusedNoCOut", outputs=("token_id", "h_out"))
    encoder(folder, "UnifiedEncoder")
    tone_wav(folder, "tones_6s", 6, SENTENCE)
    tone_wav(folder, "tones_15s", 15, SENTENCE)
    # Tones from frame 1 cross the offline windows' seams: the second window starts at frame 162, inside a tone.
    tone_wav(folder, "tones_40s", 40, SENTENCE, first_frame=1)
    with open(os.path.join(folder, "vocab.json"), "w", encoding="utf-8") as out:
        json.dump({str(k): v for k, v in UNIFIED_PIECES.items()}, out, ensure_ascii=False)
    with open(os.path.join(folder, "design.json"), "w") as out:
        json.dump({"hidden": HIDDEN, "unified": UNIFIED_CANDIDATES, "eou": EOU_CANDIDATES}, out)


if __name__ == "__main__":
    main()
