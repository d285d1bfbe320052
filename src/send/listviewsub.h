#pragma once
// The two subclassed controls of the send window: the peer list, which remembers a row
// across focus changes and leaves the selection alone on a right click, and the splitter
// bar between the list and the text, which starts a drag.
#include "framework/tsubclass.h"

class ListViewSub : public TSubClassCtl {
public:
    explicit ListViewSub(TWin *parent) : TSubClassCtl(parent) {}

    bool OnFocus(UINT msg, WPARAM other) override;
    bool OnMouseButton(UINT msg, WPARAM keys, LPARAM pos) override;

    // The list's rows changed: the remembered row follows.
    void RowInserted(int row);
    void RowDeleted(int row);
    void AllDeleted() { remembered = -1; }

    int remembered = -1;
};

class SplitterSub : public TSubClassCtl {
public:
    explicit SplitterSub(TWin *parent) : TSubClassCtl(parent) {}

    bool AttachTo(HWND control) override;
    bool OnMouseButton(UINT msg, WPARAM keys, LPARAM pos) override;
    LRESULT OnMouseMove(WPARAM keys, LPARAM pos) override;

private:
    // pos in the bar's coordinates, as the window's client coordinates.
    LPARAM ToParent(LPARAM pos);
};
