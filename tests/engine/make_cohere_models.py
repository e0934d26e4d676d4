"""Writes the designed encoder-decoder recogniser models, their vocabulary and tone recordings.

Usage: make_cohere_models.py OUTPUT_FOLDER

Audio is a run of tones, one symbol per TONE_SAMPLES (4 encoder frames of 8 mel frames), each a sine at the centre of
one mel band, over a little white noise. The encoder pools 8 normalised mel frames into one frame whose values are the
bands of the symbols, so the symbol sounding there has by far the highest value. At position p >= 9 the decoder reads
encoder frame (p - 9) * 4 + 2 and scatters its values onto the symbols' token ids among 16384 logits (the rest -100).
Token 3 scores far above everything when the position is a prompt position (p < 9), when the cross-attention mask
hides that frame, when the self-attention mask is not the one of position p, when the id fed is not the English or
French prompt's (p < 10) or the best symbol of the frame read one position before, or when a cache fed in does not carry
exactly the marks of positions 0 to p - 1: every call adds 1 to each cache it returns at its own position, so a cache
dropped, copied from an older call or fed back late cuts the text there.

Written: encoders/<kind>/cohere_encoder.mlmodelc, decoders/<kind>/<the variant's file name>, vocab/vocab.json,
tones.json (the symbols with their token ids), sentence.wav ("Le café est prêt." then the end tone), long80.wav
(80 s: 249 symbols without a repeated run of 4, then the end tone) with long80.json (its token ids).
"""
import json
import math
import os
import random
import sys
import wave

import numpy as np
from onnx import TensorProto, helper, numpy_helper

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from compiled_models import Graph, save  # noqa: E402 (found through the path above)

RATE = 16000
HOP = 160
POOL = 8
FRAMES_PER_TONE = 4
TONE_SAMPLES = HOP * POOL * FRAMES_PER_TONE
MEL_FRAMES = 3500
ENCODER_FRAMES = 438
VOCAB = 16384
LAYERS = 8
CACHE = [1, 8, 108, 128]
END = 3

# Symbols: (token id, piece). The end tone is token 3.
WORDS = [(1000, "\u2581Le"), (1001, "\u2581caf"), (1002, "\u2581est"), (1003, "\u2581pr"), (1004, "t"), (1005, "."),
         (1006, "\u2581la"), (1007, "\u2581mer"), (1008, "\u2581vent"), (1009, "\u2581nuit"), (1010, "\u2581jour"),
         (1011, "\u2581bleu"), (1012, "\u2581vert"), (1013, "\u2581ciel"), (1014, "\u2581lune"), (1015, ","),
         (1016, "\u2581et"), (1017, "\u2581sol")]
BYTES = [(300 + 0xC3, "<0xC3>"), (300 + 0xA9, "<0xA9>"), (300 + 0xAA, "<0xAA>")]
SYMBOLS = [(END, "<|endoftext|>")] + WORDS + BYTES
CONTROL = {0: "<unk>", 1: "<|nospeech|>", 2: "<pad>", 3: "<|endoftext|>", 4: "<|startoftranscript|>", 5: "<|pnc|>",
           7: "<|startofcontext|>", 9: "<|noitn|>", 11: "<|notimestamp|>", 13: "<|nodiarize|>",
           16: "<|emo:undefined|>", 62: "<|en|>", 69: "<|fr|>", 13764: "\u2581"}
SENTENCE = [1000, 1001, 300 + 0xC3, 300 + 0xA9, 1002, 1003, 300 + 0xC3, 300 + 0xAA, 1004, 1005, END]


def hertz_to_mel(f):
    return 15.0 + math.log(f / 1000.0) / 0.068751775 if f >= 1000.0 else f / 66.666664


def mel_to_hertz(m):
    return 1000.0 * math.exp((m - 15.0) * 0.068751775) if m >= 15.0 else 66.666664 * m


def band_centres():
    top = hertz_to_mel(8000.0)
    return [mel_to_hertz((j + 1) * top / 129) for j in range(128)]


def symbol_bands():
    # Bands at least 3 apart and 250 Hz apart, so a tone's window leakage stays under the noise in the others.
    centres = band_centres()
    bands = [20]
    for j in range(21, 128):
        if j - bands[-1] >= 3 and centres[j] - centres[bands[-1]] >= 250.0:
            bands.append(j)
    assert len(bands) >= len(SYMBOLS), bands
    return bands[:len(SYMBOLS)], centres


def tone_audio(ids, frequencies, seed):
    rng = np.random.default_rng(seed)
    t = np.arange(TONE_SAMPLES) / RATE
    pieces = [0.5 * np.sin(2 * math.pi * frequencies[i] * t) for i in ids]
    audio = np.concatenate(pieces) + rng.normal(0.0, 0.01, len(ids) * TONE_SAMPLES)
    return audio


def write_wav(path, audio):
    data = (np.clip(audio, -1.0, 1.0) * 32767).astype("<i2")
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(data.tobytes())


def long_sequence(count):
    # Words only (readable text), no symbol twice in a row and no run of 4 seen before.
    rng = random.Random(80)
    ids = [w for w, _ in WORDS]
    while True:
        sequence, seen = [], set()
        for _ in range(count):
            choices = [i for i in ids if not sequence or i != sequence[-1]]
            rng.shuffle(choices)
            for choice in choices:
                gram = tuple(sequence[-3:] + [choice])
                if len(gram) < 4 or gram not in seen:
                    break
            else:
                break
            sequence.append(choice)
            if len(sequence) >= 4:
                seen.add(tuple(sequence[-4:]))
        if len(sequence) == count:
            return sequence


def const(name, array):
    return numpy_helper.from_array(np.asarray(array), name)


def feature(name, data_type, shape, shape_range=None):
    described = {"name": name, "dataType": data_type, "shape": shape}
    if shape_range:
        described["shapeRange"] = shape_range
    return described


ONNX_TYPE = {"float16": TensorProto.FLOAT16, "float32": TensorProto.FLOAT, "float64": TensorProto.DOUBLE,
             "int32": TensorProto.INT32}


def encoder(folder, kind, bands):
    k = len(bands)
    nodes = [
        helper.make_node("Pad", ["input_features", "pads"], ["padded"]),
        helper.make_node("Reshape", ["padded", "pooled_shape"], ["grouped"]),
        helper.make_node("ReduceMean", ["grouped"], ["pooled"], axes=[3], keepdims=0),
        helper.make_node("Gather", ["pooled", "bands"], ["selected"], axis=1),
        helper.make_node("Transpose", ["selected"], ["states"], perm=[0, 2, 1]),
    ]
    constants = [const("pads", np.array([0, 0, 0, 0, 0, ENCODER_FRAMES * POOL - MEL_FRAMES], dtype=np.int64)),
                 const("pooled_shape", np.array([1, 128, ENCODER_FRAMES, POOL], dtype=np.int64)),
                 const("bands", np.array(bands, dtype=np.int64))]
    name, shape = "hidden_states", [1, ENCODER_FRAMES, k]
    if kind == "missing":
        name = "encoder_output"
    if kind == "flat":
        nodes.append(helper.make_node("Reshape", ["states", "flat_shape"], ["flat"]))
        constants.append(const("flat_shape", np.array([ENCODER_FRAMES * k], dtype=np.int64)))
        shape = [ENCODER_FRAMES * k]
    if kind == "empty":
        nodes.append(helper.make_node("Slice", ["states", "zero", "zero", "one"], ["flat"]))
        constants += [const("zero", np.array([0], dtype=np.int64)), const("one", np.array([1], dtype=np.int64))]
        shape = [1, 0, k]
    nodes.append(helper.make_node("Identity", ["flat" if kind in ("flat", "empty") else "states"], [name]))
    inputs = [helper.make_tensor_value_info("input_features", TensorProto.FLOAT, [1, 128, MEL_FRAMES]),
              helper.make_tensor_value_info("feature_length", TensorProto.INT32, [1])]
    graph = helper.make_graph(nodes, "cohere_encoder_" + kind, inputs,
                              [helper.make_tensor_value_info(name, TensorProto.FLOAT, shape)], constants)
    save(os.path.join(folder, "encoders", kind), "cohere_encoder", graph,
         {"inputs": [feature("input_features", "float32", [1, 128, MEL_FRAMES]),
                     feature("feature_length", "int32", [1])],
          "outputs": [feature(name, "float32", shape)]})


def i64(values):
    return np.array(values, dtype=np.int64)


def f32(values):
    return np.array(values, dtype=np.float32)


def decoder(folder, kind, version, cache_type, logits_type, ids, k):
    g = Graph()
    cache_onnx = ONNX_TYPE[cache_type]
    p = g.node("Cast", [g.node("Reshape", ["position_id", g.const(i64([1]))])], to=TensorProto.INT64)
    pf = g.node("Cast", [p], to=TensorProto.FLOAT)
    prompt = g.node("Less", [p, g.const(i64([9]))])
    frame = g.node("Max", [g.node("Add", [g.node("Mul", [g.node("Sub", [p, g.const(i64([9]))]),
                                                          g.const(i64([FRAMES_PER_TONE]))]),
                                          g.const(i64([FRAMES_PER_TONE // 2]))]), g.const(i64([0]))])
    values = g.node("Reshape", [g.node("Gather", ["encoder_hidden_states", frame], axis=1), g.const(i64([1, k]))])
    cross = g.node("Cast", [g.node("Gather", ["cross_attention_mask", frame], axis=3)], to=TensorProto.FLOAT)
    hidden = g.node("Less", [g.node("Reshape", [cross, g.const(i64([1]))]), g.const(f32([-1.0]))])

    # The marks the caches must carry: 1 at positions 0 to p - 1, nothing elsewhere.
    positions = g.const(np.arange(108, dtype=np.int64))
    expected = g.node("Cast", [g.node("Less", [positions, p])], to=TensorProto.FLOAT)
    plane = g.node("Reshape", [g.node("Cast", [g.node("Equal", [positions, p])], to=cache_onnx),
                               g.const(i64([1, 1, 108, 1]))])
    starts, ends, axes = g.const(i64([0, 0, 0])), g.const(i64([1, 1, 1])), g.const(i64([0, 1, 3]))
    prefix = "past_k_" if kind == "not_cache_external" else "k_cache_"
    cache_names = [prefix + str(i) for i in range(LAYERS)] + ["v_cache_" + str(i) for i in range(LAYERS)]
    faults = []
    outputs = {}
    for name in cache_names:
        column = g.node("Reshape", [g.node("Cast", [g.node("Slice", [name, starts, ends, axes])], to=TensorProto.FLOAT),
                                    g.const(i64([108]))])
        faults.append(g.node("ReduceSum", [g.node("Abs", [g.node("Sub", [column, expected])])], keepdims=1))
        outputs[name] = g.node("Add", [name, plane])
    wrong_cache = g.node("Greater", [g.node("Sum", faults), g.const(f32([0.5]))])

    mask = g.node("Cast", ["attention_mask"], to=TensorProto.FLOAT)
    mask_sum = g.node("ReduceSum", [g.node("Reshape", [mask, g.const(i64([-1]))])], keepdims=1)
    if version == "v2":
        want = g.node("Mul", [g.node("Sub", [g.const(f32([107.0])), pf]), g.const(f32([-10000.0]))])
        wrong_mask = g.node("Greater", [g.node("Abs", [g.node("Sub", [mask_sum, want])]), g.const(f32([0.5]))])
    else:
        length = g.node("Slice", [g.node("Shape", ["attention_mask"]), g.const(i64([3])), g.const(i64([4]))])
        wrong_length = g.node("Not", [g.node("Equal", [length, g.node("Add", [p, g.const(i64([1]))])])])
        wrong_mask = g.node("Or", [wrong_length, g.node("Greater", [g.node("Abs", [mask_sum]), g.const(f32([0.5]))])])
    # The id fed: the prompt's (English or French) up to position 9, then the best symbol of the frame read before.
    fed = g.node("Cast", [g.node("Reshape", ["input_id", g.const(i64([1]))])], to=TensorProto.INT64)
    at_prompt = g.node("Min", [p, g.const(i64([9]))])
    prompts = [[13764, 7, 4, 16, language, language, 5, 9, 11, 13] for language in (62, 69)]
    prompt_ok = g.node("Or", [g.node("Equal", [fed, g.node("Gather", [g.const(i64(ids_of)), at_prompt])])
                              for ids_of in prompts])
    before = g.node("Max", [g.node("Add", [g.node("Mul", [g.node("Sub", [p, g.const(i64([10]))]),
                                                           g.const(i64([FRAMES_PER_TONE]))]),
                                           g.const(i64([FRAMES_PER_TONE // 2]))]), g.const(i64([0]))])
    earlier = g.node("Reshape", [g.node("Gather", ["encoder_hidden_states", before], axis=1), g.const(i64([k]))])
    best_before = g.node("Gather", [g.const(i64(ids)), g.node("ArgMax", [earlier], axis=0, keepdims=1)])
    in_prompt = g.node("Less", [p, g.const(i64([10]))])
    fed_ok = g.node("Or", [g.node("And", [in_prompt, prompt_ok]),
                           g.node("And", [g.node("Not", [in_prompt]), g.node("Equal", [fed, best_before])])])
    wrong_input = g.node("Not", [fed_ok])
    end = g.node("Or", [g.node("Or", [g.node("Or", [prompt, hidden]), g.node("Or", [wrong_cache, wrong_mask])]),
                        wrong_input])

    base = g.const(np.full((1, VOCAB), -100.0, dtype=np.float32))
    scores = g.node("ScatterElements", [base, g.const(np.array([ids], dtype=np.int64)), values], axis=1)
    one_hot = np.zeros((1, VOCAB), dtype=np.float32)
    one_hot[0, END] = 1e4
    logits = g.node("Add", [scores, g.node("Mul", [g.const(one_hot), g.node("Cast", [end], to=TensorProto.FLOAT)])])
    logits_shape = [1, VOCAB]
    if kind == "empty_logits":
        logits = g.node("Slice", [logits, g.const(i64([0])), g.const(i64([0])), g.const(i64([1]))])
        logits_shape = [1, 0]
    logits_name = "scores" if kind == "no_logits" else "logits"
    g.nodes.append(helper.make_node("Cast", [logits], [logits_name], to=ONNX_TYPE[logits_type]))

    cache_out = []
    for i, name in enumerate(cache_names):
        out_name = ("k_cache_" if i < LAYERS else "v_cache_") + str(i % LAYERS) + "_out"
        shape = list(CACHE)
        result = outputs[name]
        if kind == "no_cache_3" and out_name == "v_cache_3_out":
            out_name = "v_cache_3_next"
        if kind == "misshapen_cache" and out_name == "k_cache_0_out":
            result = g.node("Slice", [result, g.const(i64([0])), g.const(i64([107])), g.const(i64([2]))])
            shape[2] = 107
        g.nodes.append(helper.make_node("Identity", [result], [out_name]))
        cache_out.append((out_name, shape))

    mask_shape = [1, 1, 1, 108] if version == "v2" else [1, 1, 1, 1]
    mask_range = None if version == "v2" else [[1, 1], [1, 1], [1, 1], [1, 108]]
    inputs = [("input_id", "int32", [1, 1], None), ("position_id", "int32", [1, 1], None),
              ("encoder_hidden_states", "float32", [1, ENCODER_FRAMES, k], [[1, 1], [1, -1], [k, k]]),
              ("cross_attention_mask", cache_type, [1, 1, 1, ENCODER_FRAMES], [[1, 1], [1, 1], [1, 1], [1, -1]]),
              ("attention_mask", cache_type, mask_shape, mask_range)]
    inputs += [(name, cache_type, CACHE, None) for name in cache_names]
    onnx_inputs = []
    for name, data_type, shape, shape_range in inputs:
        dims = list(shape)
        if shape_range:
            dims = [d if r[0] == r[1] else None for d, r in zip(shape, shape_range)]
        onnx_inputs.append(helper.make_tensor_value_info(name, ONNX_TYPE[data_type], dims))
    onnx_outputs = [helper.make_tensor_value_info(logits_name, ONNX_TYPE[logits_type], logits_shape)]
    onnx_outputs += [helper.make_tensor_value_info(n, cache_onnx, s) for n, s in cache_out]
    graph = helper.make_graph(g.nodes, "cohere_decoder_" + kind, onnx_inputs, onnx_outputs, g.constants)
    file_stem = "cohere_decoder_cache_external_v2" if version == "v2" else "cohere_decoder_cache_external"
    described_outputs = [feature(logits_name, logits_type, logits_shape)]
    described_outputs += [feature(n, cache_type, s) for n, s in cache_out]
    save(os.path.join(folder, "decoders", kind), file_stem, graph,
         {"inputs": [feature(n, t, s, r) for n, t, s, r in inputs], "outputs": described_outputs})


# kind: (variant, cache type, logits type)
DECODERS = {
    "v2_float16": ("v2", "float16", "float16"),
    "v2_float32": ("v2", "float32", "float32"),
    "v2_float64_logits": ("v2", "float16", "float64"),
    "v1_float16": ("v1", "float16", "float32"),
    "v1_float32": ("v1", "float32", "float16"),
    "no_logits": ("v2", "float16", "float32"),
    "empty_logits": ("v2", "float16", "float32"),
    "no_cache_3": ("v2", "float16", "float32"),
    "misshapen_cache": ("v2", "float16", "float32"),
    "not_cache_external": ("v2", "float16", "float32"),
}


def main():
    folder = sys.argv[1]
    bands, centres = symbol_bands()
    ids = [i for i, _ in SYMBOLS]
    frequencies = {i: centres[b] for i, b in zip(ids, bands)}
    for kind in ("standard", "missing", "flat", "empty"):
        encoder(folder, kind, bands)
    for kind, (version, cache_type, logits_type) in DECODERS.items():
        decoder(folder, kind, version, cache_type, logits_type, ids, len(ids))

    vocabulary = dict(CONTROL)
    vocabulary.update({i: piece for i, piece in WORDS + BYTES})
    os.makedirs(os.path.join(folder, "vocab"), exist_ok=True)
    with open(os.path.join(folder, "vocab", "vocab.json"), "w", encoding="utf-8") as out:
        json.dump({str(i): piece for i, piece in sorted(vocabulary.items())}, out, ensure_ascii=False)
    with open(os.path.join(folder, "tones.json"), "w") as out:
        json.dump({"samplesPerTone": TONE_SAMPLES, "tones": [{"id": i, "hertz": frequencies[i]} for i in ids]}, out)

    write_wav(os.path.join(folder, "sentence.wav"), tone_audio(SENTENCE, frequencies, 1))
    long_ids = long_sequence(249)
    write_wav(os.path.join(folder, "long80.wav"), tone_audio(long_ids + [END], frequencies, 2))
    with open(os.path.join(folder, "long80.json"), "w") as out:
        json.dump(long_ids, out)


if __name__ == "__main__":
    main()
