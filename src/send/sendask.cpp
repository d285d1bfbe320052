#include "send/sendask.h"

#include "platform/msgbox.h"

bool AskKeyChangeBox(HWND owner, const std::string &label) {
    return MessageBoxU8(owner, label + "的加密状态已改变。是否仍然发送？", "提示",
                        MB_YESNO | MB_ICONWARNING) == IDYES;
}

bool AskTextCutBox(HWND owner, int kept, int total) {
    std::string text = "消息太长（" + std::to_string(total) + " 字节），只能发送前 " +
                       std::to_string(kept) + " 字节。是否仍然发送？";
    return MessageBoxU8(owner, text, "提示", MB_YESNO | MB_ICONQUESTION) == IDYES;
}
