#pragma once
// How the criteria editors join words into phrases for display. Any thread.

namespace ostrel {

// True when the first preferred language is Japanese, Korean or Chinese
// ("ja", "Japanese", "ko", "zh-Hans", "zh_CN", "zh-Hant", "zh_TW"), whose
// phrases join without a space.
bool joinsPhrasesWithoutSpace();

} // namespace ostrel
