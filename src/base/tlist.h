#pragma once
// Intrusive doubly linked lists for the program's small collections. Elements derive
// from TListObj and belong to whoever allocated them; a list never frees them.
#include <cstddef>
#include <memory>

struct TListObj {
    TListObj *prior = nullptr;
    TListObj *next = nullptr;
};

// Joins the element's neighbours and clears its links; harmless when already unlinked.
void Unlink(TListObj *obj);

class TList {
public:
    TList();
    TList(const TList &) = delete;
    TList &operator=(const TList &) = delete;
    virtual ~TList() = default;

    virtual void Append(TListObj *obj);    // 0: link at the tail
    virtual TListObj *First();             // 1: none when empty
    virtual TListObj *Next(TListObj *obj); // 2: none after the last

protected:
    TListObj top; // sentinel; the list is circular through it
};

// count elements of size bytes in one zeroed block, kept in two lists; all start in
// list 0. Elements are plain records that begin with their TListObj.
class TPoolList {
public:
    TPoolList(int count, std::size_t size);

    TListObj *Take(int list);          // First of that list, unlinked; none when empty
    void Put(int list, TListObj *obj); // Append to that list

private:
    std::unique_ptr<std::byte[]> block;
    TList lists[2];
};
