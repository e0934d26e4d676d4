"""Writes the designed CTC model bundle of the vocabulary tests: mel models, audio encoders and their vocabularies.

Usage: make_ctc_models.py OUTPUT_FOLDER
Each model is OUTPUT_FOLDER/<Name>.mlmodelc/; OUTPUT_FOLDER holds "vocab.json" (id -> piece), "tokenizer.json" (a BPE
tokenizer whose merges build every piece) and "ctc_ids.json" (each tone token of make_tdt_models.py -> its CTC id).

The front end is make_tdt_models.py's: each tone's energy per 10 ms hop, zero past "audio_length". The encoder pools
8 hops into one frame (188 frames for 240000 samples) and gives CTC logits: a tone present favours its CTC id, silence
the blank 1024. The tone that the token-and-duration models read as "▁cat" spells "▁kat" here, the term that a
vocabulary corrects the transcript to; the tone of "▁mat" also spells "▁mad", a little less likely, so that a language
model can tip that frame.
"""
import json
import os
import sys

import numpy as np
from onnx import TensorProto, helper

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from compiled_models import save  # noqa: E402
from make_tdt_models import BANDS, POOL, TONE_TOKENS, const, feature, front_end_nodes  # noqa: E402

SAMPLES = 240000
MEL_FRAMES = SAMPLES // 160
FRAMES = -(-MEL_FRAMES // POOL)
VOCABULARY = 1025
BLANK = 1024
TONE_SCALE = 20.0
BLANK_LOGIT = 10.0
MAD_OFFSET = -0.5

# Tone token of the token-and-duration vocabulary -> (CTC id, piece).
CTC_OF_TONE = {100: (10, "▁hello"), 101: (11, "▁world"), 102: (12, "▁the"), 103: (13, "▁kat"), 104: (14, "s"),
               105: (15, "▁café"), 200: (16, "▁bonjour"), 201: (17, "▁ok"), 300: (18, "▁sat"), 301: (19, "▁on"),
               302: (20, "▁mat"), 303: (21, "▁a"), 304: (22, "▁dog"), 7883: (23, "."), 7952: (24, ",")}
MAD = (9, "▁mad")
HEARD_ONLY = (8, "▁cat")  # what the transcript's word encodes to; no tone spells it


def mel_model(folder, name, audio_shape=(1, SAMPLES), audio_type="float32", with_length=True, four_d=False):
    initializers = []
    nodes = []
    if audio_type == "float16":
        nodes.append(helper.make_node("Cast", ["audio"], ["audio_signal"], to=TensorProto.FLOAT))
    else:
        nodes.append(helper.make_node("Identity", ["audio"], ["audio_signal"]))
    # The front end names its reshaped signal "audio", which is this model's input: rename it.
    for node in front_end_nodes(initializers):
        for names in (node.input, node.output):
            for i, value in enumerate(names):
                if value == "audio":
                    names[i] = "framed_audio"
        nodes.append(node)
    if four_d:
        initializers.append(const("feature_axis", np.array([1], dtype=np.int64)))
        nodes += [helper.make_node("Transpose", ["mel"], ["mel_t"], perm=[0, 2, 1]),
                  helper.make_node("Unsqueeze", ["mel_t", "feature_axis"], ["melspectrogram_features"])]
        features_shape = [1, 1, MEL_FRAMES, BANDS]
    else:
        nodes.append(helper.make_node("Identity", ["mel"], ["melspectrogram_features"]))
        features_shape = [1, BANDS, MEL_FRAMES]
    elem = TensorProto.FLOAT16 if audio_type == "float16" else TensorProto.FLOAT
    outputs = [helper.make_tensor_value_info("melspectrogram_features", TensorProto.FLOAT, features_shape)]
    described = [feature("melspectrogram_features", "float32", features_shape)]
    if with_length:
        outputs.append(helper.make_tensor_value_info("mel_length", TensorProto.INT32, [1]))
        described.append(feature("mel_length", "int32", [1]))
    graph = helper.make_graph(
        nodes, name,
        [helper.make_tensor_value_info("audio", elem, list(audio_shape)),
         helper.make_tensor_value_info("audio_length", TensorProto.INT32, [1])],
        outputs, initializers)
    save(folder, name, graph, {
        "inputs": [feature("audio", audio_type, list(audio_shape)), feature("audio_length", "int32", [1])],
        "outputs": described})


def logit_weights():
    weights = np.zeros((VOCABULARY, BANDS), dtype=np.float32)
    for band, token in enumerate(TONE_TOKENS):
        weights[CTC_OF_TONE[token][0], band] = TONE_SCALE
    weights[MAD[0], TONE_TOKENS.index(302)] = TONE_SCALE
    bias = np.zeros((VOCABULARY, 1), dtype=np.float32)
    bias[BLANK, 0] = BLANK_LOGIT
    bias[MAD[0], 0] = MAD_OFFSET
    return weights, bias


def encoder_model(folder, name, head="ctc_head_raw_output", layout="rank3", four_d_input=False):
    """layout: "rank3" [1, F, V], "rank4" [1, V, 1, F], "rank2" [F, V]; head "probabilities" gives ctc_head_output."""
    weights, bias = logit_weights()
    initializers = [const("logit_map", weights), const("logit_bias", bias),
                    const("tone_weight", np.array([0.1], dtype=np.float32)),
                    const("tone_bias", np.array([0.25], dtype=np.float32)),
                    const("axis0", np.array([0], dtype=np.int64)), const("axis1", np.array([1], dtype=np.int64)),
                    const("axes02", np.array([0, 2], dtype=np.int64))]
    nodes = []
    features = "melspectrogram_features"
    if four_d_input:
        nodes += [helper.make_node("Squeeze", [features, "axis1"], ["features_3d"]),
                  helper.make_node("Transpose", ["features_3d"], ["bands_first"], perm=[0, 2, 1])]
        features = "bands_first"
    nodes += [
        helper.make_node("AveragePool", [features], ["pooled"], kernel_shape=[POOL], strides=[POOL], ceil_mode=1),
        helper.make_node("Squeeze", ["pooled", "axis0"], ["pooled_2d"]),
        helper.make_node("Mul", ["pooled_2d", "tone_weight"], ["scaled"]),
        helper.make_node("Add", ["scaled", "tone_bias"], ["shifted"]),
        helper.make_node("Relu", ["shifted"], ["tones"]),
        helper.make_node("MatMul", ["logit_map", "tones"], ["mapped"]),
        helper.make_node("Add", ["mapped", "logit_bias"], ["logits_vf"]),  # [V, F]
    ]
    values = "logits_vf"
    if head == "probabilities":
        nodes.append(helper.make_node("Softmax", ["logits_vf"], ["probabilities_vf"], axis=0))
        values = "probabilities_vf"
    out_name = "ctc_head_output" if head == "probabilities" else head
    if layout == "rank4":
        nodes.append(helper.make_node("Unsqueeze", [values, "axes02"], [out_name]))
        shape = [1, VOCABULARY, 1, FRAMES]
    else:
        nodes.append(helper.make_node("Transpose", [values], ["frames_first"], perm=[1, 0]))
        if layout == "rank2":
            nodes.append(helper.make_node("Identity", ["frames_first"], [out_name]))
            shape = [FRAMES, VOCABULARY]
        else:
            nodes.append(helper.make_node("Unsqueeze", ["frames_first", "axis0"], [out_name]))
            shape = [1, FRAMES, VOCABULARY]
    features_shape = [1, 1, MEL_FRAMES, BANDS] if four_d_input else [1, BANDS, MEL_FRAMES]
    graph = helper.make_graph(
        nodes, name,
        [helper.make_tensor_value_info("melspectrogram_features", TensorProto.FLOAT, features_shape),
         helper.make_tensor_value_info("mel_length", TensorProto.INT32, [1]),
         helper.make_tensor_value_info("input_1", TensorProto.FLOAT16, [1, 1, 1, 1])],
        [helper.make_tensor_value_info(out_name, TensorProto.FLOAT, shape)], initializers)
    save(folder, name, graph, {
        "inputs": [feature("melspectrogram_features", "float32", features_shape), feature("mel_length", "int32", [1]),
                   feature("input_1", "float16", [1, 1, 1, 1])],
        "outputs": [feature(out_name, "float32", shape)]})


def vocabularies(folder):
    pieces = {BLANK: "<blank>", MAD[0]: MAD[1], HEARD_ONLY[0]: HEARD_ONLY[1]}
    for ctc_id, piece in CTC_OF_TONE.values():
        pieces[ctc_id] = piece
    with open(os.path.join(folder, "vocab.json"), "w", encoding="utf-8") as out:
        json.dump({str(k): v for k, v in sorted(pieces.items())}, out, ensure_ascii=False)
    # The tokenizer builds each piece from its characters, one merge per character from the left.
    vocab = {"<unk>": 0}
    merges = []
    next_id = 100
    words = [p for k, p in sorted(pieces.items()) if k != BLANK]
    for piece in words:
        for ch in piece:
            if ch not in vocab:
                vocab[ch] = next_id
                next_id += 1
    for piece in words:
        for end in range(2, len(piece) + 1):
            prefix = piece[:end]
            if prefix not in vocab:
                vocab[prefix] = next_id
                next_id += 1
            merges.append(piece[:end - 1] + " " + piece[end - 1])
    for ctc_id, piece in pieces.items():
        if ctc_id != BLANK:
            vocab[piece] = ctc_id
    assert next_id < BLANK
    document = {"version": "1.0", "added_tokens": [], "normalizer": None,
                "model": {"type": "BPE", "unk_token": "<unk>", "vocab": vocab, "merges": merges}}
    with open(os.path.join(folder, "tokenizer.json"), "w", encoding="utf-8") as out:
        json.dump(document, out, ensure_ascii=False)
    with open(os.path.join(folder, "ctc_ids.json"), "w") as out:
        json.dump({"blank": BLANK, "tones": {str(k): v[0] for k, v in CTC_OF_TONE.items()}, "mad": MAD[0],
                   "cat": HEARD_ONLY[0]}, out)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    mel_model(folder, "MelSpectrogram")
    mel_model(folder, "MelSpectrogramFlat", audio_shape=(SAMPLES,))
    mel_model(folder, "MelSpectrogramHalf", audio_type="float16")
    mel_model(folder, "MelSpectrogramNoLength", with_length=False)
    mel_model(folder, "MelSpectrogram4D", four_d=True)
    encoder_model(folder, "AudioEncoder")
    encoder_model(folder, "AudioEncoderRank4", layout="rank4")
    encoder_model(folder, "AudioEncoderProbabilities", head="probabilities")
    encoder_model(folder, "AudioEncoderRank2", layout="rank2")
    encoder_model(folder, "AudioEncoderNoHead", head="ctc_logits")
    encoder_model(folder, "AudioEncoder4D", four_d_input=True)
    vocabularies(folder)


if __name__ == "__main__":
    main()
