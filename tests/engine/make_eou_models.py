"""Writes the designed end-of-utterance model folders, their variants and tone recordings.

Usage: make_eou_models.py OUTPUT_FOLDER
OUTPUT_FOLDER/<size>/ (160ms, 320ms, 1280ms) is a complete model folder: "streaming_encoder.mlmodelc",
"decoder.mlmodelc", "joint_decision.mlmodelc", "decoder_joint_decision_fused.mlmodelc" and "vocab.json". Encoder
variants stand beside them as OUTPUT_FOLDER/<Name>.mlmodelc.

The streaming encoder is designed, not learned: it pools the log-mel frames of the window's shift into encoder frames
(40 ms for 160ms, 80 ms for the others) and maps the mel band at the centre of each code tone onto its token's slot,
where a tone spells the token; an end tone spells the end-of-utterance token. Its "new_*" outputs are their inputs
plus 1, so after n windows every cache element holds n. The decoder, joint and fused model are those of
make_rnnt_models.py. Tone WAVs of a designed sentence followed by the end tone are written at 16 kHz mono and at 48 kHz
stereo, with a JSON list of their tokens and their first 80 ms units.
"""
import json
import os
import sys
import wave

import numpy as np
from onnx import TensorProto, helper

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_rnnt_models as rnnt  # noqa: E402 (found through the path above)
from compiled_models import save  # noqa: E402
from mel_reference import hz_to_mel, mel_to_hz  # noqa: E402

N_MELS = 128
CHANNEL_SHAPE = [17, 1, 70, 512]
TIME_SHAPE = [17, 1, 512, 8]
# size: (mel frames per window, pre-cache frames, mel frames per encoder frame)
SIZES = {"160ms": (17, 16, 4), "320ms": (64, 9, 8), "1280ms": (129, 16, 8)}
CODE_TOKENS = [rnnt.EOU_ID] + rnnt.UNIFIED_TOKENS
# Far enough apart that a tone's leakage into the next code band stays under the threshold.
CODE_BANDS = [16 + 8 * i for i in range(len(CODE_TOKENS))]
THRESHOLD = -6.0  # log-mel level (natural log) above which a pooled frame spells its token
AMPLITUDE = 0.3
UNIT = 1280  # samples of one 80 ms unit, a whole number of encoder frames of every size
TONE_UNITS = 2
GAP_UNITS = 1
END_WINDOW = 20480  # the end tone starts on a window boundary of every size
END_UNITS = 48  # 3.84 s: two whole 1280ms windows and more
TAIL_UNITS = 16


def encoder(folder, name, mel_frames, pre_cache, pool, outputs=("encoded_output", "new_pre_cache",
            "new_cache_last_channel", "new_cache_last_time", "new_cache_last_channel_len")):
    weights = np.zeros((rnnt.HIDDEN, N_MELS), dtype=np.float32)
    for token, band in zip(CODE_TOKENS, CODE_BANDS):
        weights[rnnt.EOU_CANDIDATES.index(token), band] = 1.0
    const = rnnt.const
    initializers = [const("map", weights), const("batch_axis", np.array([0], dtype=np.int64)),
                    const("threshold", np.array([THRESHOLD], dtype=np.float32)),
                    const("low", np.array([-1e4], dtype=np.float32)),
                    const("one", np.array([1.0], dtype=np.float32)), const("one_i", np.array([1], dtype=np.int32))]
    nodes = [
        helper.make_node("AveragePool", ["audio_signal"], ["pooled"], kernel_shape=[pool], strides=[pool]),
        helper.make_node("Squeeze", ["pooled", "batch_axis"], ["pooled_2d"]),
        helper.make_node("Sub", ["pooled_2d", "threshold"], ["above"]),
        helper.make_node("Relu", ["above"], ["levels"]),
        helper.make_node("MatMul", ["map", "levels"], ["frames"]),
        helper.make_node("Unsqueeze", ["frames", "batch_axis"], ["encoded_output"]),
        helper.make_node("Add", ["pre_cache", "one"], ["new_pre_cache"]),
        helper.make_node("Add", ["cache_last_channel", "one"], ["new_cache_last_channel"]),
        helper.make_node("Add", ["cache_last_time", "one"], ["new_cache_last_time"]),
        helper.make_node("Add", ["cache_last_channel_len", "one_i"], ["new_cache_last_channel_len"]),
    ]
    kept = set(outputs)
    # A dropped output still has to be computed from its input, or the runtime refuses an unused input.
    for dropped in {"new_pre_cache", "new_cache_last_channel", "new_cache_last_time",
                    "new_cache_last_channel_len", "encoded_output"} - kept:
        nodes.append(helper.make_node("Identity", [dropped], [dropped + "_unused"]))
    frames = mel_frames // pool
    kinds = {"encoded_output": (TensorProto.FLOAT, "float32", [1, rnnt.HIDDEN, frames]),
             "new_pre_cache": (TensorProto.FLOAT, "float32", [1, N_MELS, pre_cache]),
             "new_cache_last_channel": (TensorProto.FLOAT, "float32", CHANNEL_SHAPE),
             "new_cache_last_time": (TensorProto.FLOAT, "float32", TIME_SHAPE),
             "new_cache_last_channel_len": (TensorProto.INT32, "int32", [1])}
    graph_outputs = [rnnt.value_info(out, kinds[out][0], kinds[out][2]) for out in outputs]
    graph_outputs += [rnnt.value_info(d + "_unused", kinds[d][0], kinds[d][2]) for d in sorted(set(kinds) - kept)]
    inputs = [("audio_signal", TensorProto.FLOAT, "float32", [1, N_MELS, mel_frames]),
              ("audio_length", TensorProto.INT32, "int32", [1]),
              ("pre_cache", TensorProto.FLOAT, "float32", [1, N_MELS, pre_cache]),
              ("cache_last_channel", TensorProto.FLOAT, "float32", CHANNEL_SHAPE),
              ("cache_last_time", TensorProto.FLOAT, "float32", TIME_SHAPE),
              ("cache_last_channel_len", TensorProto.INT32, "int32", [1])]
    # audio_length is read so the runtime keeps it as an input.
    nodes.append(helper.make_node("Identity", ["audio_length"], ["audio_length_seen"]))
    graph_outputs.append(rnnt.value_info("audio_length_seen", TensorProto.INT32, [1]))
    graph = helper.make_graph(nodes, name, [rnnt.value_info(n, t, s) for n, t, _, s in inputs], graph_outputs,
                              initializers)
    described_outputs = [rnnt.feature(out, kinds[out][1], kinds[out][2]) for out in outputs]
    described_outputs += [rnnt.feature(d + "_unused", kinds[d][1], kinds[d][2]) for d in sorted(set(kinds) - kept)]
    described_outputs.append(rnnt.feature("audio_length_seen", "int32", [1]))
    save(folder, name, graph, {"inputs": [rnnt.feature(n, d, s) for n, _, d, s in inputs],
                               "outputs": described_outputs})


def band_centres():
    edges = mel_to_hz(np.linspace(hz_to_mel(0.0), hz_to_mel(8000.0), N_MELS + 2))
    return edges[1:-1]


def design(sentence):
    """The samples (16 kHz) at which each token's tone and the end tone sound, and the tokens with their units."""
    spans, spoken = [], []
    unit = 0
    for token in sentence:
        spans.append((token, unit * UNIT, (unit + TONE_UNITS) * UNIT))
        spoken.append([token, unit])
        unit += TONE_UNITS + GAP_UNITS
    end = -(-unit * UNIT // END_WINDOW) * END_WINDOW
    spans.append((rnnt.EOU_ID, end, end + END_UNITS * UNIT))
    total = end + (END_UNITS + TAIL_UNITS) * UNIT
    return spans, spoken, end, total


def tone_wav(folder, name, sentence, rate, channels):
    spans, spoken, end, total = design(sentence)
    scale = rate // 16000
    t = np.arange(total * scale) / rate
    samples = np.zeros(total * scale)
    centres = band_centres()
    for token, start, stop in spans:
        frequency = centres[CODE_BANDS[CODE_TOKENS.index(token)]]
        samples[start * scale:stop * scale] += AMPLITUDE * np.sin(2 * np.pi * frequency * t[start * scale:stop * scale])
    pcm = np.round(np.clip(samples, -1, 1) * 32767).astype("<i2")
    with wave.open(os.path.join(folder, name + ".wav"), "wb") as out:
        out.setnchannels(channels)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(np.repeat(pcm, channels).tobytes())
    with open(os.path.join(folder, name + ".json"), "w") as out:
        json.dump({"samples": total, "endSample": end, "tokens": spoken}, out)


# "the cat sat on a mat. the dog ran far, the cats sat."
SENTENCE = rnnt.SENTENCE


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    pieces = dict(rnnt.UNIFIED_PIECES)
    for size, (mel_frames, pre_cache, pool) in SIZES.items():
        model_folder = os.path.join(folder, size)
        os.makedirs(model_folder, exist_ok=True)
        encoder(model_folder, "streaming_encoder", mel_frames, pre_cache, pool)
        rnnt.decoder(model_folder, "decoder", rnnt.EOU_CANDIDATES, layers=1)
        rnnt.joint(model_folder, "joint_decision", rnnt.EOU_CANDIDATES, prob=None)
        rnnt.fused(model_folder, "decoder_joint_decision_fused")
        with open(os.path.join(model_folder, "vocab.json"), "w", encoding="utf-8") as out:
            json.dump({str(k): v for k, v in pieces.items()}, out, ensure_ascii=False)
    encoder(folder, "EncoderNoTimeCache", 17, 16, 4, outputs=("encoded_output", "new_pre_cache",
            "new_cache_last_channel", "new_cache_last_channel_len"))
    encoder(folder, "EncoderNoOutput", 17, 16, 4, outputs=("new_pre_cache", "new_cache_last_channel",
            "new_cache_last_time", "new_cache_last_channel_len"))
    encoder(folder, "EncoderOneFrame", 17, 16, 16)
    tone_wav(folder, "sentence_16k", SENTENCE, 16000, 1)
    tone_wav(folder, "sentence_48k_stereo", SENTENCE, 48000, 2)
    with open(os.path.join(folder, "design.json"), "w") as out:
        json.dump({"codeTokens": CODE_TOKENS, "codeBands": CODE_BANDS, "centres": band_centres().tolist(),
                   "amplitude": AMPLITUDE, "unit": UNIT}, out)


if __name__ == "__main__":
    main()
