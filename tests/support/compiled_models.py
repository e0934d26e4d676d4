"""Writes test models in the compiled-model folder form the model stand-in loads.

FOLDER/<Name>.mlmodelc/ holds "coremldata.bin" (the JSON description of features) and "model.onnx".
The scripts that make test models import this from tests/support, whatever folder they run from.
"""
import json
import os

import onnx
from onnx import helper

OPSET = 17


def save(folder, name, graph, description):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)], producer_name="lumora-tests")
    onnx.checker.check_model(model)
    path = os.path.join(folder, name + ".mlmodelc")
    os.makedirs(path, exist_ok=True)
    onnx.save(model, os.path.join(path, "model.onnx"))
    with open(os.path.join(path, "coremldata.bin"), "w") as out:
        json.dump(description, out, indent=1)
