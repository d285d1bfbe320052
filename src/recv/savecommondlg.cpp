#include "recv/savecommondlg.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "framework/filedlg.h"
#include "platform/codepage.h"
#include "platform/gui/controls.h"
#include "platform/gui/filedlg.h"
#include "platform/gui/window.h"
#include "platform/msgbox.h"
#include "platform/uitext.h"
#include "res/recvres.h"
#include "transfer/recvstream.h"
#include "util/pathutil.h"
#include "util/textutil.h"

namespace {
constexpr int REPAIR_LEVELS = 5;

bool Exists(const std::string &wirePath) {
    struct stat st;
    return lstat(WireToUtf8(wirePath).c_str(), &st) == 0;
}

// What is at path cannot be replaced by the entry: a folder is never saved over anything,
// and nothing is saved over a folder. Asking to overwrite it would promise what the
// download cannot keep.
bool Unreplaceable(const SharedFile &entry, const std::string &wirePath) {
    struct stat st;
    if (lstat(WireToUtf8(wirePath).c_str(), &st) != 0)
        return false;
    return AttachKind(entry.attr) == ATTACH_DIR || S_ISDIR(st.st_mode);
}

std::string Join(const char *folder, const std::string &name) {
    std::string path = folder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path + name;
}

// The name put into the chooser: a received name that is no plain name (a path of the
// sender's system, a separator) is offered by its last component, so the chooser never
// starts in a folder that the sender named.
std::string OfferedName(const std::string &name) {
    if (IsSafeRecvName(name))
        return name;
    char label[MAX_PATH];
    MakePathLabel(name.c_str(), label);
    return IsSafeRecvName(label) ? label : std::string();
}
} // namespace

SaveCommonDlg::SaveCommonDlg(ShareEntry &list, Cfg &cfg, TWin *owner)
    : TDlg(SAVE_ROW_TEMPLATE, owner), list(list), cfg(cfg) {
    for (SharedFile &f : list.files)
        f.selected = false;
}

void SaveCommonDlg::RepairLastSave() {
    for (int i = 0; i < REPAIR_LEVELS && cfg.lastSave[0] && !Exists(cfg.lastSave); i++) {
        char parent[MAX_PATH];
        if (!GetParentDir(cfg.lastSave, parent))
            break;
        CopyBounded(cfg.lastSave, parent, MAX_PATH);
    }
}

int SaveCommonDlg::Exec() {
    if (list.files.empty())
        return 0;
    modal = true;
    RepairLastSave();
    std::string offered = OfferedName(list.files[size_t(current)].name);
    std::string start = cfg.lastSave[0] ? Join(cfg.lastSave, offered) : offered;
    for (;;) {
        char path[MAX_PATH];
        CopyBounded(path, start.c_str(), MAX_PATH);
        FileDialog dialog(parent, OFD_SAVE_NODEREF);
        dialog.SetHook(&SAVE_ROW_TEMPLATE, this);
        std::string filter = Utf8ToWire("所有文件(*.*)") + '\0' + "*.*" + '\0' + '\0';
        int ok = dialog.Run(path, Utf8ToWire("保存文件").c_str(), filter.c_str(), cfg.lastSave);
        if (!ok) {
            modal = false;
            return 0;
        }
        GetParentDir(path, cfg.lastSave);
        char name[MAX_PATH];
        MakePathLabel(path, name);
        SharedFile &shown = list.files[size_t(current)];
        shown.name = name;
        shown.selected = true;
        if (AskOverwrite())
            break;
        for (SharedFile &f : list.files)
            f.selected = false;
        start = path;
    }
    cfg.Save(SAVE_MAIN);
    modal = false;
    return 1;
}

// False when an existing file or folder is not to be replaced. A folder in the way is
// named, and the user chooses again: the download could only fail on it.
bool SaveCommonDlg::AskOverwrite() {
    HWND owner = parent ? parent->hWnd : nullptr;
    for (const SharedFile &f : list.files) {
        std::string path = Join(cfg.lastSave, f.name);
        if (f.selected && Unreplaceable(f, path)) {
            MessageBoxU8(owner, WireToUtf8(path), RECV_NO_FOLDER_OVERWRITE, MB_OK | MB_ICONWARNING);
            return false;
        }
    }
    for (const SharedFile &f : list.files) {
        if (!f.selected)
            continue;
        std::string path = Join(cfg.lastSave, f.name);
        if (!Exists(path))
            continue;
        if (MessageBoxU8(owner, "文件已经存在。\r\n是否覆盖？", "提示",
                         MB_OKCANCEL | MB_ICONWARNING) != IDOK)
            return false;
        overwrite = true;
        return true;
    }
    return true;
}

bool SaveCommonDlg::OnCreate(LPARAM) {
    bool several = list.FileCount() > 1;
    EnableWindow(GetItem(IDC_SAVEPREV), several);
    EnableWindow(GetItem(IDC_SAVENEXT), several);
    UpdateEntryLine();
    return true;
}

bool SaveCommonDlg::OnCommand(WORD, WORD id, LPARAM) {
    switch (id) {
    case IDC_SAVEPREV:
        if (current > 0)
            current--;
        UpdateEntryLine();
        return true;
    case IDC_SAVENEXT:
        if (current < list.FileCount() - 1)
            current++;
        UpdateEntryLine();
        return true;
    case IDC_SAVEALL: {
        bool all = ButtonGetCheck(GetItem(IDC_SAVEALL)) == BST_CHECKED;
        for (SharedFile &f : list.files)
            f.selected = all;
        return true;
    }
    default:
        return false; // the chooser's own
    }
}

void SaveCommonDlg::UpdateEntryLine() {
    const SharedFile &f = list.files[size_t(current)];
    SetChooserFileName(hWnd, WireToUtf8(OfferedName(f.name)));
    char size[MAX_SIZETEXT];
    MakeSizeText(size, std::int64_t(f.size), 0);
    std::string sizeText = size;
    // The list gives a folder no size unless its sender counted it.
    if (AttachKind(f.attr) == ATTACH_DIR)
        sizeText = (f.SizeKnown() ? sizeText : std::string(UiText("未知"))) + "  " +
                   UiText("文件夹 （不能覆盖）");
    char head[64];
    snprintf(head, sizeof(head), UiText("No: %d / %d  文件名: \""), current + 1, list.FileCount());
    SetItemText(IDC_SAVELINE,
                (head + WireToUtf8(f.name) + UiText("\"  大小: ") + sizeText).c_str());
    std::uint64_t total = 0;
    bool allKnown = true;
    for (const SharedFile &e : list.files) {
        total += e.size;
        allKnown = allKnown && e.SizeKnown();
    }
    MakeSizeText(size, std::int64_t(total), 0);
    char all[128];
    snprintf(all, sizeof(all),
             allKnown ? UiText("全部 (%s / %d 文件)") : UiText("全部 (至少 %s / %d 文件)"), size,
             list.FileCount());
    SetItemText(IDC_SAVEALL, all);
}
