#include "platform/uitext.h"

#include <deque>
#include <mutex>
#include <unordered_map>

namespace {
struct Texts {
    std::mutex lock; // worker threads format transfer texts too
    UiTextLookup lookup = nullptr;
    std::unordered_map<std::string, const char *> cache;
    // Every text handed out stays valid, across a change of lookup too.
    std::deque<std::string> shown;
};

Texts &TheTexts() {
    static Texts texts;
    return texts;
}
} // namespace

void SetUiTextLookup(UiTextLookup lookup) {
    Texts &t = TheTexts();
    std::lock_guard guard(t.lock);
    t.lookup = lookup;
    t.cache.clear();
}

// Not kept: these texts may carry names and paths, each shown once.
std::string UiText(std::string_view source) {
    Texts &t = TheTexts();
    std::lock_guard guard(t.lock);
    return t.lookup ? t.lookup(source) : std::string(source);
}

const char *UiText(const char *source) {
    Texts &t = TheTexts();
    std::lock_guard guard(t.lock);
    if (!t.lookup || !source)
        return source;
    auto it = t.cache.find(source);
    if (it == t.cache.end())
        it = t.cache.emplace(source, t.shown.emplace_back(t.lookup(source)).c_str()).first;
    return it->second;
}
