#pragma once
// Building the controls of a dialog template (used by the dialog builder).
#include <QRect>

#include "platform/gui/dlgtemplate.h"
#include "platform/winmsg.h"

class QButtonGroup;
class QWidget;

// Creates the control of item inside dialog dlg at place (pixels). Consecutive radio
// buttons share radioGroup until a WS_GROUP item or another kind starts anew.
HWND CreateControl(HWND dlg, const DlgItem &item, const QRect &place, QButtonGroup *&radioGroup);

// The report list widget (reportlist.cpp).
QWidget *MakeReportList(const DlgItem &item, QWidget *parent);
