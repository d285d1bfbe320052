#pragma once
// Intrusive doubly linked lists for the program's small collections. Elements derive
// from TListObj and belong to whoever allocated them; a list never frees them.
// Interim header-only form until the window layer's own tlist lands; same interface.
#include <cstddef>
#include <cstring>
#include <memory>

struct TListObj {
    TListObj *prior = nullptr;
    TListObj *next = nullptr;
};

// Joins the element's neighbours and clears its links; harmless when already unlinked.
inline void Unlink(TListObj *obj) {
    if (obj->prior)
        obj->prior->next = obj->next;
    if (obj->next)
        obj->next->prior = obj->prior;
    obj->prior = obj->next = nullptr;
}

class TList {
public:
    TList() { top.prior = top.next = &top; }
    TList(const TList &) = delete;
    TList &operator=(const TList &) = delete;
    virtual ~TList() = default;

    virtual void Append(TListObj *obj) {
        obj->prior = top.prior;
        obj->next = &top;
        top.prior->next = obj;
        top.prior = obj;
    }
    virtual TListObj *First() { return top.next == &top ? nullptr : top.next; }
    virtual TListObj *Next(TListObj *obj) { return obj->next == &top ? nullptr : obj->next; }

protected:
    TListObj top; // sentinel; the list is circular through it
};

// count elements of size bytes in one zeroed block, kept in two lists; all start in
// list 0. Elements are plain records that begin with their TListObj.
class TPoolList {
public:
    TPoolList(int count, std::size_t size) : block(new std::byte[std::size_t(count) * size]) {
        std::memset(block.get(), 0, std::size_t(count) * size);
        for (int i = 0; i < count; i++)
            lists[0].Append(reinterpret_cast<TListObj *>(block.get() + std::size_t(i) * size));
    }

    TListObj *Take(int list) {
        TListObj *obj = lists[list].First();
        if (obj)
            Unlink(obj);
        return obj;
    }
    void Put(int list, TListObj *obj) { lists[list].Append(obj); }

private:
    std::unique_ptr<std::byte[]> block;
    TList lists[2];
};
