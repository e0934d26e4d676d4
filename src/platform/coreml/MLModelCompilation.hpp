#pragma once

#include "runtime/Task.hpp"

#include <filesystem>

namespace lumora::coreml {

// Model compilation. An uncompiled model here is a folder whose name does not end in ".mlmodelc" (a package,
// "Name.mlpackage") holding "model.onnx" (with "model.onnx.data" when large) and "coremldata.bin".

// The private per-user folder of compiled copies: "$XDG_CACHE_HOME/velquor/compiled", or "$HOME/.cache/…" when that
// variable is unset or relative. Builds the path only. Throws MLModelError (io) without either variable.
std::filesystem::path compiledModelsFolder();

// Loads `source` once, so a description that does not match its graph is refused here rather than at first use,
// then writes "<stem>.mlmodelc/" into its own folder of compiledModelsFolder() (made 0700 and refused when another
// user owns it or it is a link), named by a digest of the source's absolute path. An earlier copy of the same source
// is replaced in one step, so a reader sees the old copy or the new, and compiling a package again reuses its place.
// Returns the compiled folder. May run on any thread, also for one source at once. Throws MLModelError: io (no
// folder, a ".mlmodelc" source, a missing file, a copy that cannot be written), invalidDescription, predictionFailed.
std::filesystem::path compileModel(std::filesystem::path const& source);

// The same, awaited: runs on the thread of the awaiting task.
Task<std::filesystem::path> compileModelAsync(std::filesystem::path source);

} // namespace lumora::coreml
