#include "base/tlist.h"

#include <cstring>
#include <new>

void Unlink(TListObj *obj) {
    if (obj->prior)
        obj->prior->next = obj->next;
    if (obj->next)
        obj->next->prior = obj->prior;
    obj->prior = obj->next = nullptr;
}

TList::TList() {
    top.prior = top.next = &top;
}

void TList::Append(TListObj *obj) {
    obj->prior = top.prior;
    obj->next = &top;
    top.prior->next = obj;
    top.prior = obj;
}

TListObj *TList::First() {
    return top.next == &top ? nullptr : top.next;
}

TListObj *TList::Next(TListObj *obj) {
    return obj->next == &top ? nullptr : obj->next;
}

TPoolList::TPoolList(int count, std::size_t size) {
    // Each element starts on a boundary any record may need.
    constexpr std::size_t align = alignof(std::max_align_t);
    size = (std::max(size, sizeof(TListObj)) + align - 1) / align * align;
    std::size_t n = count > 0 ? std::size_t(count) : 0;
    block = std::make_unique<std::byte[]>(n * size); // value-initialised: zeroed
    for (std::size_t i = 0; i < n; ++i)
        lists[0].Append(new (block.get() + i * size) TListObj);
}

TListObj *TPoolList::Take(int list) {
    if (list < 0 || list > 1)
        return nullptr;
    TListObj *obj = lists[list].First();
    if (obj)
        Unlink(obj);
    return obj;
}

void TPoolList::Put(int list, TListObj *obj) {
    if (obj && list >= 0 && list <= 1)
        lists[list].Append(obj);
}
