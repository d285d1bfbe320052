#pragma once
// Dialog objects: a TWin whose window is built from a dialog template, run modeless
// (CreateModeless) or modal (RunModal). A dialog object outlives its window and may
// create it again; GetWinRect's rectangle from the last close lets it reopen in place.
#include "framework/twin.h"

struct DlgTemplate;

class TDlg : public TWin {
public:
    explicit TDlg(const DlgTemplate &tmpl, TWin *parent = nullptr);
    ~TDlg() override;

    void DestroyWin() override;
    bool OnCommand(WORD notifyCode, WORD id, LPARAM control) override;
    bool OnCreate(LPARAM createData) override;
    bool OnQueryOpen() override;
    bool FilterMessage(MSG *msg) override;
    LRESULT Dispatch(UINT msg, WPARAM w, LPARAM l) override;
    LRESULT DefaultProc(UINT msg, WPARAM w, LPARAM l) override;
    virtual bool CreateModeless(void *instance = nullptr); // 57
    virtual LRESULT RunModal();                            // 58
    virtual void CloseDlg(LRESULT result);                 // 59

    int TemplateId() const;
    bool IsModal() const { return modal; }

protected:
    const DlgTemplate *dlgTemplate;
    bool modal = false;
};
