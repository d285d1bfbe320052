#include "platform/msgbox.h"

#include <cstdio>
#include <string>

#include "platform/uitext.h"

namespace {
MessageBoxHandler &Backend() {
    static MessageBoxHandler backend;
    return backend;
}
MessageBoxHandler &TestHandler() {
    static MessageBoxHandler handler;
    return handler;
}
MessageBoxCloser &Closer() {
    static MessageBoxCloser closer;
    return closer;
}
} // namespace

void SetMessageBoxCloser(MessageBoxCloser closer) {
    Closer() = std::move(closer);
}

void CloseMessageBoxOf(HWND owner) {
    if (Closer())
        Closer()(owner);
}

void SetMessageBoxBackend(MessageBoxHandler backend) {
    Backend() = std::move(backend);
}

void SetMessageBoxTestHandler(MessageBoxHandler handler) {
    TestHandler() = std::move(handler);
}

int MessageBoxU8(HWND owner, std::string_view text, std::string_view caption, unsigned type) {
    if (TestHandler())
        return TestHandler()(owner, text, caption, type);
    if (Backend())
        return Backend()(owner, text, caption, type);
    // No window system (send mode in a terminal): the text goes to standard error and
    // the box counts as dismissed with its first button's opposite where one exists.
    std::string shownCaption = UiText(caption), shownText = UiText(text);
    std::fprintf(stderr, "%s: %s\n", shownCaption.c_str(), shownText.c_str());
    unsigned buttons = type & MB_BUTTONMASK;
    return buttons == MB_OK ? IDOK : IDCANCEL;
}
