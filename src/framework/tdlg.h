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
    bool OnCreate(LPARAM createData) override;
    bool FilterMessage(MSG *msg) override;
    virtual bool CreateModeless(void *instance = nullptr);
    // Modeless, but left hidden: a window that works out of sight until it is shown.
    bool CreateHidden();
    virtual LRESULT RunModal();
    virtual void CloseDlg(LRESULT result);

    int TemplateId() const;
    bool IsModal() const { return modal; }

protected:
    // A dialog procedure answers 0 for what it does not take (the dialog manager does the
    // rest); a command nobody took closes the dialog: OK and Yes with 1, Cancel (Esc, the
    // close box) and No with 0.
    LRESULT Unhandled(UINT msg, WPARAM w, LPARAM l) override;

    const DlgTemplate *dlgTemplate;
    bool modal = false;

private:
    bool Create(bool shown);
};
