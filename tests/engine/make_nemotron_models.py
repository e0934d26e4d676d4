"""Writes the designed English Nemotron streaming model folders and a tone recording of their sentence.

Usage: make_nemotron_models.py OUTPUT_FOLDER
OUTPUT_FOLDER/nemotron_coreml_<ms>ms/ (2240, 1120, 560) is a complete model folder as the hub lays it out:
"encoder/encoder_int8.mlmodelc", "decoder.mlmodelc", "joint.mlmodelc", "decoder_joint.mlmodelc",
"preprocessor.mlmodelc", "tokenizer.json" and a "metadata.json" of small caches.

The models are designed, not learned. The encoder takes "mel" [1, 128, total] and pools each 8 mel frames of the chunk
region (after the pre-encode frames) into one encoder frame, mapping the mel band at the centre of each code tone onto
its token's slot: a tone spells its token, one 80 ms unit of 1280 samples per encoder frame. Its cache outputs are their
inputs plus 1, so they count chunks. The decoder's "decoder_out" is the one-hot slot of the token it was fed, and each
step adds 1 to both states. The joint's "logits" [1, 1, 1, VOCAB + 1] favour the frame's token unless the decoder
output already holds it, else the blank at VOCAB; "decoder_joint" is the two fused. A 48 kHz stereo WAV of the
sentence is written with a JSON list of its tokens and the units they start at.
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

N_MELS = 128
PRE = 9
POOL = 8
VOCAB = 16
BLANK = VOCAB
ENCODER_DIM = 24
HIDDEN = 32
LAYERS = 2
CHANNEL_SHAPE = [1, 2, 3, 4]
TIME_SHAPE = [1, 2, 4, 2]
SIZES = {2240: 224, 1120: 112, 560: 56}  # chunk ms: chunk mel frames
PIECES = {0: "<unk>", 1: "▁the", 2: "▁cat", 3: "▁sat", 4: "▁on", 5: "▁a", 6: "▁mat", 7: ".", 8: "▁dog", 9: "▁ran",
          10: "▁far", 11: "s", 12: ",", 13: "▁Hello", 14: "▁▁", 15: "▁world"}
CODE_TOKENS = list(range(1, 16))
# Far enough apart that a tone's leakage into the next code band stays under the threshold.
CODE_BANDS = [8 + 8 * i for i in range(len(CODE_TOKENS))]
THRESHOLD = -6.0  # log-mel level (natural log) above which a pooled frame spells its token
AMPLITUDE = 0.3
UNIT = 1280
TONE_UNITS = 2
GAP_UNITS = 1
TAIL_UNITS = 5
# "the cat sat on a mat. the dog ran far, the cats sat." never the same token twice in a row.
SENTENCE = [1, 2, 3, 4, 5, 6, 7, 1, 8, 9, 10, 12, 1, 2, 11, 3, 7]


def const(name, array):
    return numpy_helper.from_array(np.asarray(array), name)


def feature(name, data_type, shape):
    return {"name": name, "dataType": data_type, "shape": shape}


def value_info(name, data_type, shape):
    return helper.make_tensor_value_info(name, data_type, shape)


def tone_pooling(total, tokens, bands, output):
    """Initializers and nodes that pool each POOL mel frames of the chunk region (after the pre-encode frames) into one
    frame of ENCODER_DIM as `output`, the band of each code tone mapped onto its token's slot."""
    weights = np.zeros((ENCODER_DIM, N_MELS), dtype=np.float32)
    for token, band in zip(tokens, bands):
        weights[token, band] = 1.0
    initializers = [const("map", weights), const("batch_axis", np.array([0], dtype=np.int64)),
                    const("region_start", np.array([PRE], dtype=np.int64)),
                    const("region_end", np.array([total], dtype=np.int64)),
                    const("time_axis", np.array([2], dtype=np.int64)),
                    const("threshold", np.array([THRESHOLD], dtype=np.float32)),
                    const("gain", np.array([10.0], dtype=np.float32)),
                    const("zero", np.array(0.0, dtype=np.float32)), const("one_s", np.array(1.0, dtype=np.float32))]
    nodes = [
        helper.make_node("Slice", ["mel", "region_start", "region_end", "time_axis"], ["region"]),
        helper.make_node("AveragePool", ["region"], ["pooled"], kernel_shape=[POOL], strides=[POOL]),
        helper.make_node("Squeeze", ["pooled", "batch_axis"], ["pooled_2d"]),
        helper.make_node("Sub", ["pooled_2d", "threshold"], ["above"]),
        helper.make_node("Mul", ["above", "gain"], ["scaled"]),
        helper.make_node("Clip", ["scaled", "zero", "one_s"], ["levels"]),
        helper.make_node("MatMul", ["map", "levels"], ["frames"]),
        helper.make_node("Unsqueeze", ["frames", "batch_axis"], [output]),
    ]
    return initializers, nodes


def encoder(folder, name, total):
    initializers, nodes = tone_pooling(total, CODE_TOKENS, CODE_BANDS, "encoded")
    initializers += [const("one", np.array([1.0], dtype=np.float32)), const("one_i", np.array([1], dtype=np.int32))]
    nodes += [
        helper.make_node("Add", ["cache_channel", "one"], ["cache_channel_out"]),
        helper.make_node("Add", ["cache_time", "one"], ["cache_time_out"]),
        helper.make_node("Add", ["cache_len", "one_i"], ["cache_len_out"]),
        # Read so the runtime keeps it as an input.
        helper.make_node("Identity", ["mel_length"], ["mel_length_seen"]),
    ]
    frames = (total - PRE) // POOL
    inputs = [("mel", TensorProto.FLOAT, "float32", [1, N_MELS, total]),
              ("mel_length", TensorProto.INT32, "int32", [1]),
              ("cache_channel", TensorProto.FLOAT, "float32", CHANNEL_SHAPE),
              ("cache_time", TensorProto.FLOAT, "float32", TIME_SHAPE),
              ("cache_len", TensorProto.INT32, "int32", [1])]
    outputs = [("encoded", TensorProto.FLOAT, "float32", [1, ENCODER_DIM, frames]),
               ("cache_channel_out", TensorProto.FLOAT, "float32", CHANNEL_SHAPE),
               ("cache_time_out", TensorProto.FLOAT, "float32", TIME_SHAPE),
               ("cache_len_out", TensorProto.INT32, "int32", [1]),
               ("mel_length_seen", TensorProto.INT32, "int32", [1])]
    graph = helper.make_graph(nodes, name, [value_info(n, t, s) for n, t, _, s in inputs],
                              [value_info(n, t, s) for n, t, _, s in outputs], initializers)
    save(folder, name, graph, {"inputs": [feature(n, d, s) for n, _, d, s in inputs],
                               "outputs": [feature(n, d, s) for n, _, d, s in outputs]})


def decoder_nodes(initializers):
    """token -> "projection" [1, HIDDEN, 1], the one-hot slot of the fed token; states plus token_length."""
    initializers += [const("candidates", np.arange(HIDDEN, dtype=np.int32).reshape(1, HIDDEN)),
                     const("column", np.array([1, HIDDEN, 1], dtype=np.int64))]
    return [
        helper.make_node("Equal", ["token", "candidates"], ["hit"]),
        helper.make_node("Cast", ["hit"], ["onehot"], to=TensorProto.FLOAT),
        helper.make_node("Reshape", ["onehot", "column"], ["projection"]),
        helper.make_node("Cast", ["token_length"], ["length"], to=TensorProto.FLOAT),
        helper.make_node("Add", ["h_in", "length"], ["h_out"]),
        helper.make_node("Add", ["c_in", "length"], ["c_out"]),
    ]


def joint_nodes(initializers, projection):
    """logits = 20 e (1 - 2 p) - 10 over the VOCAB tokens, and 0 for the blank after them."""
    initializers += [const("twenty", np.array([20.0], dtype=np.float32)),
                     const("two", np.array([2.0], dtype=np.float32)), const("one_f", np.array([1.0], dtype=np.float32)),
                     const("ten", np.array([10.0], dtype=np.float32)),
                     const("flat_encoder", np.array([ENCODER_DIM], dtype=np.int64)),
                     const("flat_decoder", np.array([HIDDEN], dtype=np.int64)),
                     const("slot_start", np.array([0], dtype=np.int64)),
                     const("slot_end", np.array([VOCAB], dtype=np.int64)),
                     const("blank_logit", np.array([0.0], dtype=np.float32)),
                     const("logits_shape", np.array([1, 1, 1, VOCAB + 1], dtype=np.int64))]
    return [
        helper.make_node("Reshape", ["encoder", "flat_encoder"], ["e_all"]),
        helper.make_node("Reshape", [projection, "flat_decoder"], ["p_all"]),
        helper.make_node("Slice", ["e_all", "slot_start", "slot_end"], ["e"]),
        helper.make_node("Slice", ["p_all", "slot_start", "slot_end"], ["p"]),
        helper.make_node("Mul", ["p", "two"], ["p2"]),
        helper.make_node("Sub", ["one_f", "p2"], ["fresh"]),
        helper.make_node("Mul", ["e", "fresh"], ["ef"]),
        helper.make_node("Mul", ["ef", "twenty"], ["ef20"]),
        helper.make_node("Sub", ["ef20", "ten"], ["token_logits"]),
        helper.make_node("Concat", ["token_logits", "blank_logit"], ["flat_logits"], axis=0),
        helper.make_node("Reshape", ["flat_logits", "logits_shape"], ["logits"]),
    ]


STATE = [LAYERS, 1, HIDDEN]
DECODER_INPUTS = [("token", TensorProto.INT32, "int32", [1, 1]), ("token_length", TensorProto.INT32, "int32", [1]),
                  ("h_in", TensorProto.FLOAT, "float32", STATE), ("c_in", TensorProto.FLOAT, "float32", STATE)]
ENCODER_FRAME = ("encoder", TensorProto.FLOAT, "float32", [1, ENCODER_DIM, 1])
LOGITS = ("logits", TensorProto.FLOAT, "float32", [1, 1, 1, VOCAB + 1])
STATES_OUT = [("h_out", TensorProto.FLOAT, "float32", STATE), ("c_out", TensorProto.FLOAT, "float32", STATE)]


def model(folder, name, nodes, initializers, inputs, outputs):
    graph = helper.make_graph(nodes, name, [value_info(n, t, s) for n, t, _, s in inputs],
                              [value_info(n, t, s) for n, t, _, s in outputs], initializers)
    save(folder, name, graph, {"inputs": [feature(n, d, s) for n, _, d, s in inputs],
                               "outputs": [feature(n, d, s) for n, _, d, s in outputs]})


def decoder(folder):
    initializers = []
    nodes = decoder_nodes(initializers) + [helper.make_node("Identity", ["projection"], ["decoder_out"])]
    model(folder, "decoder", nodes, initializers, DECODER_INPUTS,
          [("decoder_out", TensorProto.FLOAT, "float32", [1, HIDDEN, 1])] + STATES_OUT)


def joint(folder):
    initializers = []
    model(folder, "joint", joint_nodes(initializers, "decoder"), initializers,
          [ENCODER_FRAME, ("decoder", TensorProto.FLOAT, "float32", [1, HIDDEN, 1])], [LOGITS])


def decoder_joint(folder):
    initializers = []
    nodes = decoder_nodes(initializers) + joint_nodes(initializers, "projection")
    model(folder, "decoder_joint", nodes, initializers, DECODER_INPUTS + [ENCODER_FRAME], [LOGITS] + STATES_OUT)


def preprocessor(folder):
    model(folder, "preprocessor", [helper.make_node("Identity", ["audio_signal"], ["audio_out"])], [],
          [("audio_signal", TensorProto.FLOAT, "float32", [1, 16])],
          [("audio_out", TensorProto.FLOAT, "float32", [1, 16])])


def band_centres():
    edges = mel_to_hz(np.linspace(hz_to_mel(0.0), hz_to_mel(8000.0), N_MELS + 2))
    return edges[1:-1]


def tone_wav(folder, name, sentence, rate, channels):
    spoken, spans, unit = [], [], 0
    for token in sentence:
        spans.append((token, unit * UNIT, (unit + TONE_UNITS) * UNIT))
        spoken.append([token, unit])
        unit += TONE_UNITS + GAP_UNITS
    total = (unit + TAIL_UNITS) * UNIT
    scale = rate // 16000
    t = np.arange(total * scale) / rate
    samples = np.zeros(total * scale)
    centres = band_centres()
    for token, start, stop in spans:
        frequency = centres[CODE_BANDS[CODE_TOKENS.index(token)]]
        span = slice(start * scale, stop * scale)
        samples[span] += AMPLITUDE * np.sin(2 * np.pi * frequency * t[span])
    pcm = np.round(np.clip(samples, -1, 1) * 32767).astype("<i2")
    with wave.open(os.path.join(folder, name + ".wav"), "wb") as out:
        out.setnchannels(channels)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(np.repeat(pcm, channels).tobytes())
    with open(os.path.join(folder, name + ".json"), "w") as out:
        json.dump({"samples": total, "tokens": spoken}, out)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for chunk_ms, chunk_frames in SIZES.items():
        size_folder = os.path.join(folder, "nemotron_coreml_%dms" % chunk_ms)
        os.makedirs(os.path.join(size_folder, "encoder"), exist_ok=True)
        total = PRE + chunk_frames
        encoder(os.path.join(size_folder, "encoder"), "encoder_int8", total)
        decoder(size_folder)
        joint(size_folder)
        decoder_joint(size_folder)
        preprocessor(size_folder)
        with open(os.path.join(size_folder, "tokenizer.json"), "w", encoding="utf-8") as out:
            json.dump({str(k): v for k, v in PIECES.items()}, out, ensure_ascii=False)
        with open(os.path.join(size_folder, "metadata.json"), "w") as out:
            json.dump({"sample_rate": 16000, "mel_features": N_MELS, "chunk_mel_frames": chunk_frames,
                       "chunk_ms": chunk_ms, "pre_encode_cache": PRE, "total_mel_frames": total,
                       "vocab_size": VOCAB, "blank_idx": BLANK, "encoder_dim": ENCODER_DIM,
                       "decoder_hidden": HIDDEN, "decoder_layers": LAYERS, "cache_channel_shape": CHANNEL_SHAPE,
                       "cache_time_shape": TIME_SHAPE}, out)
    tone_wav(folder, "sentence_48k_stereo", SENTENCE, 48000, 2)
    with open(os.path.join(folder, "design.json"), "w") as out:
        json.dump({"codeTokens": CODE_TOKENS, "codeBands": CODE_BANDS, "centres": band_centres().tolist(),
                   "amplitude": AMPLITUDE, "unit": UNIT}, out)


if __name__ == "__main__":
    main()
