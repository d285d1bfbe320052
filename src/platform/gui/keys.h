#pragma once
// Qt key codes to the classic key codes, and the keys held down right now.
#include <set>

#include "platform/winmsg.h"

UINT QtKeyToVk(int qtKey);

// While an input event is handled, GetKeyState reports the modifiers the event carried
// (a synthetic event's differ from the keyboard's).
class ModifierScope {
public:
    explicit ModifierScope(int qtModifiers);
    ~ModifierScope();

private:
    int outer;
};
std::set<UINT> &PressedKeys();
