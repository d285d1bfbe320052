#pragma once
// Steps run one after the other, each on the next modal window that comes up (a chooser,
// a dialog), found from the event loop without blocking it: a step's window closes only
// once the step has returned.
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gui/platformwindow.h"
#include "platform/gui/window.h"

using ModalStep = std::function<void(QWidget *)>;

class ModalSteps {
public:
    void Run(std::vector<ModalStep> steps) {
        pending = std::move(steps);
        last = nullptr;
        ScheduleNext();
    }
    bool Done() const { return pending.empty(); }

private:
    void ScheduleNext(int triesLeft = 1000) {
        if (pending.empty())
            return;
        QTimer::singleShot(10, [this, triesLeft] {
            QWidget *w = QApplication::activeModalWidget();
            if (!w || w == last) {
                if (triesLeft > 0)
                    return ScheduleNext(triesLeft - 1);
                ADD_FAILURE() << "no modal window came up";
                pending.clear();
                // Whatever still waits is ended, so that the test reports instead of hanging.
                if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                    d->reject();
                else if (QWidget *m = QApplication::activeModalWidget())
                    EndDialog(WidgetHwnd(m), 2);
                return;
            }
            last = w;
            ModalStep step = pending.front();
            pending.erase(pending.begin());
            step(w);
            ScheduleNext();
        });
    }

    std::vector<ModalStep> pending;
    QPointer<QWidget> last; // a window opened again may take the old one's place
};
