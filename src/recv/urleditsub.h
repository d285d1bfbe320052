#pragma once
// The text control of the receive and send windows: a double click opens the address or
// path under the pointer, through the program the clickable-URL table names for its
// protocol or the desktop's default handler.
#include "framework/tsubclass.h"

class Cfg;

class UrlEditSub : public TSubClassCtl {
public:
    UrlEditSub(Cfg &cfg, TWin *parent);

    bool OnMouseButton(UINT msg, WPARAM keys, LPARAM pos) override;
    LRESULT OnAppMessage(UINT msg, WPARAM w, LPARAM l) override;

private:
    void OpenUrl();

    Cfg &cfg;
};
