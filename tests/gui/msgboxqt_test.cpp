// The window system's message box: a box shown aside lets its caller go on, and a
// caption is never cut by the title bar.
#include "platform/gui/msgboxqt.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

#include "guitest.h"
#include "platform/msgbox.h"

namespace {
QMessageBox *BoxTitled(const QString &title) {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->windowTitle() == title)
            return box;
    return nullptr;
}

void Pump() {
    for (int i = 0; i < 5; i++)
        QApplication::processEvents();
}
} // namespace

// The call gives OK at once with the box on screen and nothing modal; events go on while
// it is shown, and OK takes it away.
TEST(MsgBoxQtTest, ABoxShownAsideLetsTheCallerGoOn) {
    bool ranMeanwhile = false;
    QTimer::singleShot(0, [&] { ranMeanwhile = true; });
    EXPECT_EQ(
        QtMessageBox(nullptr, "发送命令失败！\r\n请设置默认的网关。", "10.1.2.3", MB_OK | MB_ASIDE),
        IDOK);
    EXPECT_FALSE(ranMeanwhile) << "no loop of its own";
    QMessageBox *box = BoxTitled("10.1.2.3");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(AsideBoxTitles(), std::vector<std::string>{"10.1.2.3"});
    Pump();
    EXPECT_TRUE(ranMeanwhile);

    ASSERT_NE(box->defaultButton(), nullptr);
    box->defaultButton()->click();
    Pump();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(BoxTitled("10.1.2.3"), nullptr);
    EXPECT_TRUE(AsideBoxTitles().empty());
}

// A short text under a long caption: the box is as wide as the caption needs in a bold,
// larger title font beside the icon and the buttons of a title bar (the window manager of
// a desktop without a Chinese font halved "255.255.255.255" otherwise).
TEST(MsgBoxQtTest, TheCaptionFitsTheTitleBarOverAShortText) {
    for (const char *caption : {"255.255.255.255", "发送命令失败！请设置默认的网关。"}) {
        SCOPED_TRACE(caption);
        QtMessageBox(nullptr, "x", caption, MB_OK | MB_ASIDE);
        QMessageBox *box = BoxTitled(QString::fromUtf8(caption));
        ASSERT_NE(box, nullptr);
        Pump();
        int bar = box->style()->pixelMetric(QStyle::PM_TitleBarHeight);
        QFont bold = box->font();
        bold.setBold(true);
        bold.setPointSizeF(bold.pointSizeF() * 1.2);
        EXPECT_GE(box->width(), QFontMetrics(bold).horizontalAdvance(box->windowTitle()) + 5 * bar);
        box->close();
        Pump();
    }
}
