"""Writes test models in the compiled-model folder form the model stand-in loads.

FOLDER/<Name>.mlmodelc/ holds "coremldata.bin" (the JSON description of features) and "model.onnx".
The scripts that make test models import this from tests/support, whatever folder they run from.
"""
import json
import os

import numpy as np
import onnx
from onnx import helper, numpy_helper

OPSET = 17


def save(folder, name, graph, description):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)], producer_name="lumora-tests")
    onnx.checker.check_model(model)
    path = os.path.join(folder, name + ".mlmodelc")
    os.makedirs(path, exist_ok=True)
    onnx.save(model, os.path.join(path, "model.onnx"))
    with open(os.path.join(path, "coremldata.bin"), "w") as out:
        json.dump(description, out, indent=1)


def feature(name, data_type, shape, shape_range=None):
    """One feature of a description: {"name", "dataType", "shape", "shapeRange"?}."""
    described = {"name": name, "dataType": data_type, "shape": shape}
    if shape_range:
        described["shapeRange"] = shape_range
    return described


def tensor(name, onnx_type, shape):
    return helper.make_tensor_value_info(name, onnx_type, shape)


class Graph:
    """Nodes and constants of a graph in the making, each output and constant named in order ("n1", "c2" ...)."""

    def __init__(self):
        self.nodes, self.constants, self.count = [], [], 0

    def node(self, op, inputs, **attributes):
        self.count += 1
        out = "n%d" % self.count
        self.nodes.append(helper.make_node(op, inputs, [out], **attributes))
        return out

    def const(self, array):
        self.count += 1
        name = "c%d" % self.count
        self.constants.append(numpy_helper.from_array(np.asarray(array), name))
        return name

    def output(self, value, name):
        self.nodes.append(helper.make_node("Identity", [value], [name]))
