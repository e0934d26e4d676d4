#pragma once

#include "engine/OfflineDiarizerTestModels.hpp"
#include "engine/ParakeetBundleHub.hpp"
#include "engine/foundation/Repo.hpp"

namespace velquor::test {

// The designed offline bundle on the hub under the diarizer repository's names.
inline void serveOfflineDiarizerBundle(lumora::test::LoopbackHub& hub)
{
    auto const& models = OfflineDiarizerTestModels::shared();
    for (auto const* name : { "Segmentation", "FBank", "Embedding", "PldaRho" })
        serveModelFolder(hub, Repo::diarizer, std::string(name) + ".mlmodelc", models.path(name));
    hub.addFile(remotePath(Repo::diarizer), "plda-parameters.json", readFile(models.folder() / "plda-parameters.json"));
}

} // namespace velquor::test
