#include "util/showerror.h"

#include <cerrno>
#include <cstdio>

#include "platform/codepage.h"
#include "platform/msgbox.h"
#include "platform/uitext.h"

void ShowLastError(const char *title, HWND owner) {
    int err = errno; // before anything below can change it
    char buf[1024];
    snprintf(buf, sizeof(buf), "%s error = %x", title ? UiText(title) : "", unsigned(err));
    MessageBoxU8(owner, WireToUtf8(buf), "提示", MB_OK);
}
