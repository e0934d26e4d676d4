#include "app/LumoraModel.hpp"
#include "platform/appkit/Pasteboard.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora {

void LumoraModel::copyTranscriptToPasteboard()
{
    mainExecutor().assertCurrent();
    auto& board = pasteboard();
    board.clearContents();
    board.setString(*transcript, appkit::plainTextType);
    operationMessage = std::string("Transcription copiée dans le presse-papiers.");
}

} // namespace lumora
