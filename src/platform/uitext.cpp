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

std::string UiText(std::string_view source) {
    return UiText(std::string(source).c_str());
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
