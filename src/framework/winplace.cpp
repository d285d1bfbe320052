#include "framework/winplace.h"

#include <algorithm>
#include <cstdlib>

#include "platform/gui/window.h"

RECT FrameSize(HWND h, const RECT &createClient, int dx, int dy) {
    RECT win{}, client{};
    GetWindowRect(h, &win);
    GetClientRect(h, &client);
    return {0, 0, RectWidth(createClient) + dx + RectWidth(win) - RectWidth(client),
            RectHeight(createClient) + dy + RectHeight(win) - RectHeight(client)};
}

void PlaceWindow(HWND h, int width, int height, bool savePos, int savedX, int savedY) {
    RECT area = GetWorkArea();
    int W = RectWidth(area), H = RectHeight(area);
    int x, y;
    if (savePos) {
        x = savedX;
        y = savedY;
    } else {
        x = rand() % std::max(W / 4, 1) + (W - width) / 2 - W / 8 + area.left;
        y = rand() % std::max(H / 4, 1) + (H - height) / 2 - H / 8 + area.top;
    }
    if (x + width > area.left + W)
        x = area.left + W - width;
    if (y + height > area.top + H)
        y = area.top + H - height;
    x = std::max(x, int(area.left));
    y = std::max(y, int(area.top));
    MoveWindow(h, x, y, width, height, true);
}

RECT CentredOnWorkArea(const RECT &rc) {
    RECT area = GetWorkArea();
    int w = RectWidth(rc), h = RectHeight(rc);
    int x = std::max(int(area.left) + (RectWidth(area) - w) / 2, 0);
    int y = std::max(int(area.top) + (RectHeight(area) - h) / 2, 0);
    return {x, y, x + w, y + h};
}

void ToggleSavedPos(HWND h, int *savePos, int *x, int *y) {
    *savePos = !*savePos;
    if (*savePos) {
        RECT rc{};
        GetWindowRect(h, &rc);
        *x = rc.left;
        *y = rc.top;
    }
}
