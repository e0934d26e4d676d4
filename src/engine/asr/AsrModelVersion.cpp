/*
 * Answers what differs between model versions through pure lookups without shared state. Download
 * and loading combine these answers to choose a repository, its files and whether an encoder is
 * needed.
 */
#include "engine/asr/AsrModelVersion.hpp"

#include "engine/foundation/ModelNames+Recognition.hpp"

namespace velquor {

std::int64_t blankId(AsrModelVersion version)
{
    switch (version) {
    case AsrModelVersion::v3:
        return 8192;
    case AsrModelVersion::tdtJa:
        return 3072;
    case AsrModelVersion::v2:
    case AsrModelVersion::tdtCtc110m:
        return 1024;
    }
    // Reached only by a value outside the enumerators, which is treated as v3. Leaving out a
    // default case lets compilers warn when a new version is not handled.
    return 8192;
}

// Unlike the switches, this comparison silently gives a new version the common value; check it and
// the similar ones below when adding a version.
std::int64_t decoderLayers(AsrModelVersion version) { return version == AsrModelVersion::tdtCtc110m ? 1 : 2; }

std::int64_t encoderHiddenSize(AsrModelVersion version) { return version == AsrModelVersion::tdtCtc110m ? 512 : 1024; }

bool hasFusedEncoder(AsrModelVersion version) { return version == AsrModelVersion::tdtCtc110m; }

Repo sourceRepository(AsrModelVersion version)
{
    switch (version) {
    case AsrModelVersion::v2:
        return Repo::parakeetV2;
    case AsrModelVersion::v3:
        return Repo::parakeetV3;
    case AsrModelVersion::tdtCtc110m:
        return Repo::parakeetTdtCtc110m;
    case AsrModelVersion::tdtJa:
        return Repo::parakeetJa;
    }
    return Repo::parakeetV3;
}

std::string_view vocabularyFileName(AsrModelVersion version)
{
    return version == AsrModelVersion::tdtJa ? ModelNames::TDTJa::vocabularyFile : ModelNames::ASR::vocabularyFile;
}

ModelSet presenceSet(AsrModelVersion version, ParakeetEncoderPrecision precision)
{
    switch (version) {
    case AsrModelVersion::v2:
        return ModelNames::ASR::requiredModels();
    case AsrModelVersion::v3:
        return ModelNames::ASR::requiredModelsV3(precision);
    case AsrModelVersion::tdtCtc110m:
        return ModelNames::ASR::requiredModelsFused();
    case AsrModelVersion::tdtJa:
        return ModelNames::TDTJa::requiredModels();
    }
    // An empty set for a value outside the enumerators.
    return {};
}

} // namespace velquor
