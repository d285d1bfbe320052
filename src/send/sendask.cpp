/*
 * Two yes/no boxes whose texts are formatted into fixed buffers, where snprintf cuts what is too
 * long; any answer other than Yes counts as a no.
 */
#include "send/sendask.h"

#include <cstdio>

#include "platform/msgbox.h"
#include "platform/uitext.h"

bool AskKeyChangeBox(HWND owner, const std::string &label) {
    char text[512];
    std::snprintf(text, sizeof(text), UiText("%s的加密状态已改变。是否仍然发送？"), label.c_str());
    return MessageBoxU8(owner, text, "提示", MB_YESNO | MB_ICONWARNING) == IDYES;
}

bool AskTextCutBox(HWND owner, int kept, int total) {
    char text[256];
    std::snprintf(text, sizeof(text),
                  UiText("消息太长（%d 字节），只能发送前 %d 字节。是否仍然发送？"), total, kept);
    return MessageBoxU8(owner, text, "提示", MB_YESNO | MB_ICONQUESTION) == IDYES;
}
