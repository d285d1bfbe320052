/*
 * Keeps the absence state directly in the shared settings: Set leads to Choose, Choose to Toggle,
 * and Toggle is the one place that flips the flag and calls changed.
 */
#include "core/absence.h"

Absence::Absence(Cfg &cfg, std::function<void()> changed) : cfg(cfg), changed(std::move(changed)) {}

void Absence::Toggle() {
    cfg.AbsenceCheck = !cfg.AbsenceCheck;
    if (changed)
        changed();
}

bool Absence::Choose(int head) {
    if (head < 0 || head >= int(cfg.AbsenceHead.size()))
        return false;
    // Off first, so that the toggle always ends absent and always announces.
    cfg.AbsenceChoice = head;
    cfg.AbsenceCheck = 0;
    Toggle();
    return true;
}

// With -1 while absence is already off, nothing is switched or announced, yet the result is true.
bool Absence::Set(int slot) {
    if (slot == -1) {
        if (IsOn())
            Toggle();
        return true;
    }
    return Choose(slot);
}

std::string Absence::HeadText() const {
    int choice = cfg.AbsenceChoice;
    if (choice < 0 || choice >= int(cfg.AbsenceHead.size()))
        return {};
    return cfg.AbsenceHead[size_t(choice)].data();
}

// The pointer leads into the settings' own text, so copy it before that text can change.
const char *Absence::ReplyText() const {
    int choice = cfg.AbsenceChoice;
    if (!IsOn() || choice < 0 || choice >= int(cfg.AbsenceStr.size()) ||
        !cfg.AbsenceStr[size_t(choice)][0])
        return nullptr;
    return cfg.AbsenceStr[size_t(choice)].data();
}
