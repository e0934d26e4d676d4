"""Writes a designed multilingual Nemotron streaming variant, latin/1120ms, with every decode arrangement.

Usage: make_nemotron_multilingual_models.py OUTPUT_FOLDER
OUTPUT_FOLDER/latin/1120ms/ is a variant folder as the hub lays it out: "encoder.mlmodelc" (stateless),
"decoder.mlmodelc", "joint.mlmodelc", "decoder_joint.mlmodelc", "decoder_joint_argmax.mlmodelc",
"decoder_joint_noencproj.mlmodelc", "joint_noencproj_batched.mlmodelc" (windows of 8 projected frames),
"tokenizer.json" and a "metadata.json" of small caches.
OUTPUT_FOLDER/stateful/encoder.mlmodelc is the same encoder keeping its channel and time caches as model states.
OUTPUT_FOLDER/recording/decoder.mlmodelc is the bare decoder with a hidden state that records the token fed to it.

The models are designed, not learned, on the English designed models' rules (make_nemotron_models.py): the encoder
pools each 8 mel frames of the chunk into one of 14 encoder frames, a code tone spelling its token in every 80 ms
frame it fills; its caches count chunks (each output is its input plus 1). On a stream's first chunk (a cache length
of 1 for the stateless encoder, a channel state of 0 for the stateful one) frame 0 also spells the tag of the prompt
fed in "prompt_id" (1 fr, 2 en, 3 de; none for 0, auto), so caches that are lost or not carried repeat the tag.
"encoder_proj" [1, 14, 640] holds the same frames time-major, zero past slot 24. The fused "decoder_joint_argmax"
returns the joint's arg-max as "token_id"; "decoder_joint_noencproj" reads the projected frame; the batched joint
gives the joint's logits for each of 8 projected frames at once. Every arrangement gives the same tokens.
The prompt dictionary also lists "pt-BR" (4) and "zh-HANT" (5), which have no tag.
"design.json" names each code tone's band and the French sentence's tokens.
"""
import json
import os
import sys

import numpy as np
from onnx import TensorProto, helper

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compiled_models import save  # noqa: E402 (found through the path above)
import make_nemotron_models as english  # noqa: E402

N_MELS, PRE, POOL, VOCAB, ENCODER_DIM = english.N_MELS, english.PRE, english.POOL, english.VOCAB, english.ENCODER_DIM
BLANK = VOCAB
CHUNK_FRAMES = 112
TOTAL = PRE + CHUNK_FRAMES
FRAMES = CHUNK_FRAMES // POOL
PROJECTED = 640
CHANNEL_SHAPE = [1, 2, 3, 4]
TIME_SHAPE = [1, 2, 4, 2]
PIECES = {0: "<unk>", 1: "▁le", 2: "▁chat", 3: "▁est", 4: "▁sur", 5: "▁la", 6: "▁table", 7: ".", 8: "▁il",
          9: "▁dort", 10: ",", 11: "▁bien", 12: "s", 13: "<fr>", 14: "<en>", 15: "<de>"}
CODE_TOKENS = list(range(1, 13))
CODE_BANDS = [8 + 8 * i for i in range(len(CODE_TOKENS))]
TAG_BASE = 12  # prompt p spells token 12 + p
PROMPTS = {"auto": 0, "fr": 1, "en": 2, "de": 3, "pt-BR": 4, "zh-HANT": 5}
# "le chat est sur la table. il dort bien."
SENTENCE = [1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 7]

const, value_info, feature = english.const, english.value_info, english.feature


def encoder(folder, stateful):
    frame0 = np.zeros((1, 1, FRAMES), dtype=np.float32)
    frame0[0, 0, 0] = 1.0
    initializers, nodes = english.tone_pooling(TOTAL, CODE_TOKENS, CODE_BANDS, "tones")
    initializers += [const("one", np.array([1.0], dtype=np.float32)), const("one_i", np.array([1], dtype=np.int32)),
                     const("zero_i", np.array([0], dtype=np.int32)),
                     const("tag_base", np.array([TAG_BASE], dtype=np.int32)),
                     const("slots", np.arange(ENCODER_DIM, dtype=np.int32)),
                     const("slot_column", np.array([1, ENCODER_DIM, 1], dtype=np.int64)),
                     const("frame0", frame0), const("first_element", np.array([0], dtype=np.int64)),
                     const("flat", np.array([-1], dtype=np.int64)),
                     const("proj_pads", np.array([0, 0, 0, 0, 0, PROJECTED - ENCODER_DIM], dtype=np.int64))]
    first = [helper.make_node("Equal", ["cache_len", "one_i"], ["is_first"])] if not stateful else [
        helper.make_node("Reshape", ["cache_channel", "flat"], ["channel_flat"]),
        helper.make_node("Gather", ["channel_flat", "first_element"], ["chunks_seen"], axis=0),
        helper.make_node("Equal", ["chunks_seen", "zero"], ["is_first"]),
    ]
    nodes += [
        # The prompt's tag on frame 0 of the stream's first chunk.
        helper.make_node("Add", ["prompt_id", "tag_base"], ["tag"]),
        helper.make_node("Equal", ["slots", "tag"], ["tag_hit"]),
        helper.make_node("Cast", ["tag_hit"], ["tag_onehot"], to=TensorProto.FLOAT),
        helper.make_node("Reshape", ["tag_onehot", "slot_column"], ["tag_column"]),
        helper.make_node("Greater", ["prompt_id", "zero_i"], ["has_tag"]),
        helper.make_node("Cast", ["has_tag"], ["has_tag_f"], to=TensorProto.FLOAT),
    ] + first + [
        helper.make_node("Cast", ["is_first"], ["is_first_f"], to=TensorProto.FLOAT),
        helper.make_node("Mul", ["tag_column", "frame0"], ["tag_frames"]),
        helper.make_node("Mul", ["tag_frames", "has_tag_f"], ["tag_named"]),
        helper.make_node("Mul", ["tag_named", "is_first_f"], ["tag_spelled"]),
        helper.make_node("Add", ["tones", "tag_spelled"], ["encoded"]),
        helper.make_node("Transpose", ["encoded"], ["time_major"], perm=[0, 2, 1]),
        helper.make_node("Pad", ["time_major", "proj_pads"], ["encoder_proj"]),
        helper.make_node("Add", ["cache_channel", "one"], ["cache_channel_out"]),
        helper.make_node("Add", ["cache_time", "one"], ["cache_time_out"]),
        helper.make_node("Add", ["cache_len", "one_i"], ["cache_len_out"]),
        # Read so the runtime keeps it as an input.
        helper.make_node("Identity", ["mel_length"], ["mel_length_seen"]),
    ]
    features = [("mel", TensorProto.FLOAT, "float32", [1, N_MELS, TOTAL]),
                ("mel_length", TensorProto.INT32, "int32", [1]),
                ("cache_len", TensorProto.INT32, "int32", [1]),
                ("prompt_id", TensorProto.INT32, "int32", [1])]
    caches = [("cache_channel", TensorProto.FLOAT, "float32", CHANNEL_SHAPE),
              ("cache_time", TensorProto.FLOAT, "float32", TIME_SHAPE)]
    outputs = [("encoded", TensorProto.FLOAT, "float32", [1, ENCODER_DIM, FRAMES]),
               ("encoder_proj", TensorProto.FLOAT, "float32", [1, FRAMES, PROJECTED]),
               ("cache_len_out", TensorProto.INT32, "int32", [1]),
               ("mel_length_seen", TensorProto.INT32, "int32", [1])]
    cache_outputs = [(n + "_out", t, d, s) for n, t, d, s in caches]
    graph = helper.make_graph(nodes, "encoder", [value_info(n, t, s) for n, t, _, s in features + caches],
                              [value_info(n, t, s) for n, t, _, s in outputs + cache_outputs], initializers)
    if stateful:
        description = {"inputs": [feature(n, d, s) for n, _, d, s in features],
                       "outputs": [feature(n, d, s) for n, _, d, s in outputs],
                       "states": [{"name": n, "output": n + "_out", "dataType": d, "shape": s}
                                  for n, _, d, s in caches]}
    else:
        description = {"inputs": [feature(n, d, s) for n, _, d, s in features + caches],
                       "outputs": [feature(n, d, s) for n, _, d, s in outputs + cache_outputs]}
    save(folder, "encoder", graph, description)


def recording_decoder(folder):
    """The bare decoder, but "h_out" holds the fed token in every element, so the state shows what was fed."""
    initializers = []
    nodes = english.decoder_nodes(initializers) + [
        helper.make_node("Identity", ["projection"], ["decoder_out"]),
        helper.make_node("Cast", ["token"], ["token_f"], to=TensorProto.FLOAT),
        helper.make_node("Mul", ["h_in", "zero_f"], ["h_cleared"]),
        helper.make_node("Add", ["h_cleared", "token_f"], ["h_recorded"]),
    ]
    initializers.append(const("zero_f", np.array([0.0], dtype=np.float32)))
    # decoder_nodes names its hidden output "h_out"; the recorded one replaces it.
    nodes = [n for n in nodes if list(n.output) != ["h_out"]]
    nodes.append(helper.make_node("Identity", ["h_recorded"], ["h_out"]))
    english.model(folder, "decoder", nodes, initializers, english.DECODER_INPUTS,
                  [("decoder_out", TensorProto.FLOAT, "float32", [1, english.HIDDEN, 1])] + english.STATES_OUT)


def decoder_joint_argmax(folder):
    initializers = [const("one_shape", np.array([1], dtype=np.int64))]
    nodes = english.decoder_nodes(initializers) + english.joint_nodes(initializers, "projection") + [
        helper.make_node("ArgMax", ["logits"], ["best"], axis=3, keepdims=0),
        helper.make_node("Reshape", ["best", "one_shape"], ["best_flat"]),
        helper.make_node("Cast", ["best_flat"], ["token_id"], to=TensorProto.INT32),
    ]
    english.model(folder, "decoder_joint_argmax", nodes, initializers,
                  english.DECODER_INPUTS + [english.ENCODER_FRAME],
                  [("token_id", TensorProto.INT32, "int32", [1])] + english.STATES_OUT)


def decoder_joint_noencproj(folder):
    initializers = [const("proj_start", np.array([0], dtype=np.int64)),
                    const("proj_end", np.array([ENCODER_DIM], dtype=np.int64)),
                    const("proj_axis", np.array([2], dtype=np.int64)),
                    const("proj_column", np.array([1, ENCODER_DIM, 1], dtype=np.int64))]
    nodes = [helper.make_node("Slice", ["encoder_proj", "proj_start", "proj_end", "proj_axis"], ["proj_slots"]),
             helper.make_node("Reshape", ["proj_slots", "proj_column"], ["encoder"])]
    nodes += english.decoder_nodes(initializers) + english.joint_nodes(initializers, "projection")
    english.model(folder, "decoder_joint_noencproj", nodes, initializers,
                  english.DECODER_INPUTS + [("encoder_proj", TensorProto.FLOAT, "float32", [1, 1, PROJECTED])],
                  [english.LOGITS] + english.STATES_OUT)


def joint_noencproj_batched(folder, window=8):
    """The joint's rule row by row: [1, window, 640] frames, one [1, HIDDEN, 1] slice -> [1, window, 1, VOCAB + 1]."""
    initializers = [const("twenty", np.array([20.0], dtype=np.float32)),
                    const("two", np.array([2.0], dtype=np.float32)), const("one_f", np.array([1.0], dtype=np.float32)),
                    const("ten", np.array([10.0], dtype=np.float32)),
                    const("rows_shape", np.array([window, PROJECTED], dtype=np.int64)),
                    const("flat_decoder", np.array([english.HIDDEN], dtype=np.int64)),
                    const("slot_start", np.array([0], dtype=np.int64)),
                    const("slot_end", np.array([VOCAB], dtype=np.int64)),
                    const("slot_axis", np.array([1], dtype=np.int64)),
                    const("blank_logits", np.zeros((window, 1), dtype=np.float32)),
                    const("logits_shape", np.array([1, window, 1, VOCAB + 1], dtype=np.int64))]
    nodes = [
        helper.make_node("Reshape", ["encoder_proj", "rows_shape"], ["rows"]),
        helper.make_node("Slice", ["rows", "slot_start", "slot_end", "slot_axis"], ["e"]),
        helper.make_node("Reshape", ["decoder", "flat_decoder"], ["p_all"]),
        helper.make_node("Slice", ["p_all", "slot_start", "slot_end"], ["p"]),
        helper.make_node("Mul", ["p", "two"], ["p2"]),
        helper.make_node("Sub", ["one_f", "p2"], ["fresh"]),
        helper.make_node("Mul", ["e", "fresh"], ["ef"]),
        helper.make_node("Mul", ["ef", "twenty"], ["ef20"]),
        helper.make_node("Sub", ["ef20", "ten"], ["token_logits"]),
        helper.make_node("Concat", ["token_logits", "blank_logits"], ["flat_logits"], axis=1),
        helper.make_node("Reshape", ["flat_logits", "logits_shape"], ["logits"]),
    ]
    english.model(folder, "joint_noencproj_batched", nodes, initializers,
                  [("encoder_proj", TensorProto.FLOAT, "float32", [1, window, PROJECTED]),
                   ("decoder", TensorProto.FLOAT, "float32", [1, english.HIDDEN, 1])],
                  [("logits", TensorProto.FLOAT, "float32", [1, window, 1, VOCAB + 1])])


def main():
    folder = sys.argv[1]
    variant = os.path.join(folder, "latin", "1120ms")
    stateful = os.path.join(folder, "stateful")
    os.makedirs(variant, exist_ok=True)
    os.makedirs(stateful, exist_ok=True)
    recording = os.path.join(folder, "recording")
    os.makedirs(recording, exist_ok=True)
    recording_decoder(recording)
    encoder(variant, False)
    encoder(stateful, True)
    english.decoder(variant)
    english.joint(variant)
    english.decoder_joint(variant)
    decoder_joint_argmax(variant)
    decoder_joint_noencproj(variant)
    joint_noencproj_batched(variant)
    with open(os.path.join(variant, "tokenizer.json"), "w", encoding="utf-8") as out:
        json.dump({str(k): v for k, v in PIECES.items()}, out, ensure_ascii=False)
    with open(os.path.join(variant, "metadata.json"), "w") as out:
        json.dump({"sample_rate": 16000, "mel_features": N_MELS, "chunk_mel_frames": CHUNK_FRAMES, "chunk_ms": 1120,
                   "pre_encode_cache": PRE, "total_mel_frames": TOTAL, "vocab_size": VOCAB, "blank_idx": BLANK,
                   "encoder_dim": ENCODER_DIM, "decoder_hidden": english.HIDDEN, "decoder_layers": english.LAYERS,
                   "cache_channel_shape": CHANNEL_SHAPE, "cache_time_shape": TIME_SHAPE, "num_prompts": 6,
                   "default_prompt_id": 0, "prompt_dictionary": PROMPTS, "lang_tag_token_ids": [13, 14, 15]}, out)
    with open(os.path.join(folder, "design.json"), "w") as out:
        json.dump({"codeTokens": CODE_TOKENS, "codeBands": CODE_BANDS, "centres": english.band_centres().tolist(),
                   "amplitude": english.AMPLITUDE, "unit": english.UNIT, "sentence": SENTENCE}, out)


if __name__ == "__main__":
    main()
