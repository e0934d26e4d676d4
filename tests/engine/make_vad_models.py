"""Writes the designed voice activity models of the detector's tests.

Usage: make_vad_models.py OUTPUT_FOLDER
Each model is OUTPUT_FOLDER/<Name>.mlmodelc/ with "coremldata.bin" (the JSON description) and "model.onnx".

The probe takes the detector's inputs ("audio_input" [1, 4160], "hidden_state" and "cell_state" [1, 128]) and shows
what it was given: its probability is the last sample of the window, its new hidden state the first 128 input samples
(the 64 context samples, then the first 64 of the window) and its new cell state the first 64 values of the hidden
state followed by the first 64 of the cell state. A window filled with p therefore has probability p. The other models
differ from the probe in one output (renamed, missing, empty, of another type, shorter or longer) or in their input;
"FailsOnNegative" fails its run for a window whose last sample is below zero.
"""
import os
import sys

import numpy as np
from onnx import TensorProto, helper, numpy_helper

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from compiled_models import save  # noqa: E402 (found through the path above)

WINDOW = 4160
STATE = 128


def const(name, values):
    return numpy_helper.from_array(np.array(values, dtype=np.int64), name)


# What each kind of output computes: its nodes, its element type and its shape.
def output(kind, name, index):
    def column(source, start, end):
        bounds = ["s%d_0" % index, "s%d_1" % index]
        return ([helper.make_node("Slice", [source] + bounds + ["axis1"], [name])],
                [const(bounds[0], [start]), const(bounds[1], [end])])

    if kind == "probability":
        nodes, constants = column("audio_input", WINDOW - 1, WINDOW)
        return nodes, constants, TensorProto.FLOAT, [1, 1]
    if kind == "integer_probability":
        nodes, constants = column("audio_input", WINDOW - 1, WINDOW)
        nodes[0].output[0] = name + "_float"
        nodes.append(helper.make_node("Cast", [name + "_float"], [name], to=TensorProto.INT32))
        return nodes, constants, TensorProto.INT32, [1, 1]
    if kind == "probability_unless_negative":
        # The index 5 of a one-value list fails the run when the window's last sample is below zero.
        bounds = ["s%d_0" % index, "s%d_1" % index]
        nodes = [helper.make_node("Slice", ["audio_input"] + bounds + ["axis1"], [name + "_last"]),
                 helper.make_node("Reshape", [name + "_last", name + "_one"], [name + "_flat"]),
                 helper.make_node("Less", [name + "_flat", name + "_zero"], [name + "_negative"]),
                 helper.make_node("Cast", [name + "_negative"], [name + "_flag"], to=TensorProto.INT64),
                 helper.make_node("Mul", [name + "_flag", name + "_five"], [name + "_index"]),
                 helper.make_node("Gather", [name + "_flat", name + "_index"], [name + "_picked"], axis=0),
                 helper.make_node("Reshape", [name + "_picked", name + "_shape"], [name])]
        constants = [const(bounds[0], [WINDOW - 1]), const(bounds[1], [WINDOW]), const(name + "_one", [1]),
                     const(name + "_five", [5]), const(name + "_shape", [1, 1]),
                     numpy_helper.from_array(np.array([0.0], dtype=np.float32), name + "_zero")]
        return nodes, constants, TensorProto.FLOAT, [1, 1]
    if kind == "empty":
        nodes, constants = column("audio_input", 0, 0)
        return nodes, constants, TensorProto.FLOAT, [1, 0]
    if kind.startswith("audio"):
        count = int(kind[len("audio"):])
        nodes, constants = column("audio_input", 0, count)
        return nodes, constants, TensorProto.FLOAT, [1, count]
    if kind == "states":
        nodes = [helper.make_node("Slice", ["hidden_state", "zero", "half", "axis1"], [name + "_h"]),
                 helper.make_node("Slice", ["cell_state", "zero", "half", "axis1"], [name + "_c"]),
                 helper.make_node("Concat", [name + "_h", name + "_c"], [name], axis=1)]
        return nodes, [], TensorProto.FLOAT, [1, STATE]
    raise ValueError(kind)


PROBE = [("vad_output", "probability"), ("new_hidden_state", "audio128"), ("new_cell_state", "states")]


def variant(**changes):
    return [(changes.get(name, (name, kind))) for name, kind in PROBE]


MODELS = {
    "Probe": (WINDOW, PROBE),
    "UpperCaseOutput": (WINDOW, variant(vad_output=("M_VAD_OUTPUT_p", "probability"))),
    "NoVadOutput": (WINDOW, variant(vad_output=("probability", "probability"))),
    "NoHiddenStateOutput": (WINDOW, variant(new_hidden_state=("hidden", "audio128"))),
    "NoCellStateOutput": (WINDOW, variant(new_cell_state=("cell", "states"))),
    "EmptyProbability": (WINDOW, variant(vad_output=("vad_output", "empty"))),
    "IntegerProbability": (WINDOW, variant(vad_output=("vad_output", "integer_probability"))),
    "ShortHiddenState": (WINDOW, variant(new_hidden_state=("new_hidden_state", "audio127"))),
    "ShortCellState": (WINDOW, variant(new_cell_state=("new_cell_state", "audio127"))),
    "LongHiddenState": (WINDOW, variant(new_hidden_state=("new_hidden_state", "audio130"))),
    "FailsOnNegative": (WINDOW, variant(vad_output=("vad_output", "probability_unless_negative"))),
    "NarrowInput": (4096, [("vad_output", "probability_narrow"), ("new_hidden_state", "audio128"),
                           ("new_cell_state", "states")]),
}


def model(folder, name, window, outputs):
    nodes, constants, infos, described = [], [const("axis1", [1]), const("zero", [0]), const("half", [STATE // 2])], \
        [], []
    for index, (output_name, kind) in enumerate(outputs):
        if kind == "probability_narrow":
            made = ([helper.make_node("Slice", ["audio_input", "last0", "last1", "axis1"], [output_name])],
                    [const("last0", [window - 1]), const("last1", [window])], TensorProto.FLOAT, [1, 1])
        else:
            made = output(kind, output_name, index)
        nodes += made[0]
        constants += made[1]
        infos.append(helper.make_tensor_value_info(output_name, made[2], made[3]))
        described.append({"name": output_name, "dataType": "int32" if made[2] == TensorProto.INT32 else "float32",
                          "shape": made[3]})
    inputs = [("audio_input", [1, window]), ("hidden_state", [1, STATE]), ("cell_state", [1, STATE])]
    graph = helper.make_graph(nodes, name,
                              [helper.make_tensor_value_info(n, TensorProto.FLOAT, s) for n, s in inputs],
                              infos, constants)
    save(folder, name, graph, {"inputs": [{"name": n, "dataType": "float32", "shape": s} for n, s in inputs],
                               "outputs": described})


def main():
    folder = sys.argv[1]
    for name, (window, outputs) in MODELS.items():
        model(folder, name, window, outputs)


if __name__ == "__main__":
    main()
