#pragma once
// Absence mode: on and off, the chosen absence text, and the automatic reply it gives.
// The tray menu, the send window and the scripts all switch it here; each switch is
// announced to the others (changed), and the host shows it.
#include <functional>
#include <string>

#include "settings/cfg.h"

class Absence {
public:
    // changed: called after every switch (the status change goes out, the icon follows).
    Absence(Cfg &cfg, std::function<void()> changed);

    bool IsOn() const { return cfg.AbsenceCheck != 0; }
    // Menu item 10012: on becomes off and off on.
    void Toggle();
    // Absence text head: always ends absent with that text, and always announces, also
    // when it was absent before. False (nothing changed) outside the texts.
    bool Choose(int head);
    // The scripts' switch: a head as Choose; -1 ends absence if it is on. False outside.
    bool Set(int slot);

    // The current head's text (wire bytes), empty when the choice is out of range.
    std::string HeadText() const;
    // The automatic reply to a message while absent (wire bytes), or null: not absent,
    // or an empty text.
    const char *ReplyText() const;

private:
    Cfg &cfg;
    std::function<void()> changed;
};
