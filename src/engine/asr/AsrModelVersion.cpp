#include "engine/asr/AsrModelVersion.hpp"

#include "engine/foundation/ModelNames+Recognition.hpp"

namespace velquor {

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
    return {};
}

} // namespace velquor
