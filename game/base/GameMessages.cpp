/*
 * Shows an error box whose text joins two optional parts, a null one counting as empty.
 */
#include "game/base/GameMessages.h"

#include "platform/win32/MessageBox.h"

#include <string>

void ShowGameError(const char* name, const char* tail)
{
    const std::string text = std::string(name != nullptr ? name : "") + (tail != nullptr ? tail : "");
    MessageBoxA(nullptr, text.c_str(), "Error", MB_OK);
}
