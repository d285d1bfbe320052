// The history window opening a 10,000-message conversation, from the call to the first
// paint of its message list, beside the reference of the same run: a plain list widget
// filled with the same 10,000 rows' texts, from filling to its first paint. Each is
// measured ROUNDS times in turns; the median and the fastest are printed. The store lies
// on tmpfs (/dev/shm). Without a display it runs on Qt's offscreen platform.
//   histwin_bench
#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "framework/msgloop.h"
#include "history/histexport.h"
#include "history/histstore.h"
#include "histwin/histdlg.h"
#include "platform/gui/platformwindow.h"
#include "platform/gui/window.h"
#include "res/histres.h"

namespace fs = std::filesystem;

namespace {
constexpr int MESSAGES = 10000;
constexpr int ROUNDS = 15;

using Clock = std::chrono::steady_clock;

// The time of the first paint each widget got since Reset.
class PaintWatch : public QObject {
public:
    void Reset() { painted.clear(); }
    bool Painted(QObject *o) const { return painted.count(o) != 0; }
    Clock::time_point At(QObject *o) const { return painted.at(o); }

protected:
    bool eventFilter(QObject *o, QEvent *e) override {
        if (e->type() == QEvent::Paint && !painted.count(o))
            painted[o] = Clock::now();
        return false;
    }

private:
    std::map<QObject *, Clock::time_point> painted;
};

// ms from start to the first paint of w, or -1 when none came within 5 s.
double UntilPainted(PaintWatch &watch, QWidget *w, Clock::time_point start) {
    QElapsedTimer t;
    t.start();
    while (!watch.Painted(w) && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    if (!watch.Painted(w))
        return -1;
    return std::chrono::duration<double, std::milli>(watch.At(w) - start).count();
}

void Fill(HistStore &store) {
    HistPeer li{"li", "PC7", "李", "研发", 0x0A000005, 2425, HistState::Received};
    static const char *const texts[] = {"明天下午三点开会，请准时参加", "文件已经发给你了，请查收",
                                        "好的，收到，谢谢", "the report is ready, please check"};
    for (int i = 0; i < MESSAGES; i++) {
        HistMessage m;
        m.time = 1790000000 + i;
        m.packetNo = i + 1;
        m.text = std::string(texts[i % 4]) + " #" + std::to_string(i);
        m.peers = {li};
        if (!store.AddReceived(m)) {
            std::fprintf(stderr, "histwin_bench: the store refused message %d\n", i);
            std::exit(1);
        }
    }
}

// The same rows as the window shows them, as plain texts.
std::vector<QString> RowTexts(HistStore &store) {
    std::vector<HistMessage> rows;
    if (!store.Page("li", "PC7", {}, MESSAGES, &rows))
        std::exit(1);
    std::vector<QString> out;
    for (const HistMessage &m : rows)
        out.push_back(QString::fromStdString(HistTimeText(m.time) + "  收到  已接收  " + m.text));
    return out;
}

void Report(const char *what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-64s median %7.2f ms  fastest %7.2f ms\n", what, ms[ms.size() / 2], ms.front());
}
} // namespace

int main(int argc, char **argv) {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!InitWindowSystem(argc, argv))
        return 1;
    std::string tmpl =
        (fs::exists("/dev/shm") ? "/dev/shm" : "/tmp") + std::string("/histwin-XXXXXX");
    if (!mkdtemp(tmpl.data()))
        return 1;
    fs::path dir = tmpl;
    {
        HistStore store;
        if (!store.Open(dir.string()))
            return 1;
        Fill(store);
        std::vector<QString> texts = RowTexts(store);

        PaintWatch watch;
        qApp->installEventFilter(&watch);
        HistDlg dlg([&store] { return &store; });
        std::vector<double> window, reference;
        for (int round = 0; round < ROUNDS; round++) {
            watch.Reset();
            Clock::time_point start = Clock::now();
            dlg.OpenAt("li", "PC7");
            auto *view = qobject_cast<QAbstractScrollArea *>(HwndWidget(dlg.GetItem(IDC_HISTMSGS)));
            if (!view)
                return 1;
            window.push_back(UntilPainted(watch, view->viewport(), start));
            dlg.DestroyWin();

            watch.Reset();
            start = Clock::now();
            auto *list = new QListWidget;
            list->resize(600, 400);
            for (const QString &t : texts)
                list->addItem(t);
            list->show();
            reference.push_back(UntilPainted(watch, list->viewport(), start));
            delete list;
        }
        qApp->removeEventFilter(&watch);
        std::printf("%d messages with one peer, %d rounds; the window reads %d rows at first\n",
                    MESSAGES, ROUNDS, HistDlg::PAGE_ROWS);
        Report("history window: open at the peer to first paint", window);
        Report("reference: plain list widget, all rows filled, to first paint", reference);
    }
    fs::remove_all(dir);
    return 0;
}
