#pragma once

namespace lumora {

class LumoraModel;
class MainExecutor;

// From a thread other than the running main loop's, at quit: waits until the model has put the dictation under way
// into the history (LumoraModel's DictationState::finishForQuit), or a second past that step's limit, then until the
// library saves written in the background are on disk.
void settleDictationBeforeQuit(MainExecutor& executor, LumoraModel& model);

} // namespace lumora
