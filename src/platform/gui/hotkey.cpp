/*
 * Registers system-wide hotkeys and reports their presses as WM_HOTKEY with the id in wParam. When
 * Qt runs on X11, RegisterHotKey grabs the key on the root window and records it in Grabs, where
 * HotKeyFilter looks up each key press; otherwise the desktop portal takes the binding. X errors
 * arrive asynchronously, so a refused grab is known only after a sync with the server.
 */
#include "platform/gui/hotkey.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <map>
#include <string>
#include <utility>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include "platform/gui/portalkeys.h"
#include "platform/gui/window.h"
#include "platform/loop/winpost.h"

namespace {
// An X keycode with its modifier mask, held without the Caps Lock and Num Lock bits.
struct Grab {
    unsigned keycode;
    unsigned mods;
};

std::map<std::pair<HWND, int>, Grab> &Grabs() {
    static std::map<std::pair<HWND, int>, Grab> grabs;
    return grabs;
}

// Gives nullptr when there is no application object or it does not run on X11; the callers then
// turn to the portal.
Display *X11Display() {
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

// Letters map to the lower-case symbols: 'C' is 2 past 'A' and gives XK_c. Keys other than
// letters, digits and F1 to F12 give NoSymbol, which RegisterHotKey refuses.
KeySym VkToKeySym(UINT vk) {
    if (vk >= 'A' && vk <= 'Z')
        return XK_a + (vk - 'A');
    if (vk >= '0' && vk <= '9')
        return XK_0 + (vk - '0');
    if (vk >= VK_F1 && vk <= VK_F12)
        return XK_F1 + (vk - VK_F1);
    return NoSymbol;
}

unsigned ModMask(UINT mods) {
    unsigned mask = 0;
    if (mods & MOD_ALT)
        mask |= Mod1Mask;
    if (mods & MOD_CONTROL)
        mask |= ControlMask;
    if (mods & MOD_SHIFT)
        mask |= ShiftMask;
    if (mods & MOD_WIN)
        mask |= Mod4Mask;
    return mask;
}

// Caps Lock and Num Lock must not stop a hotkey, so each grab is made four times.
constexpr unsigned LOCK_VARIANTS[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

// Key presses of grabbed keys, as WM_HOTKEY to their windows.
class HotKeyFilter : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override {
        if (type != "xcb_generic_event_t")
            return false;
        auto *ev = static_cast<xcb_generic_event_t *>(message);
        // The top bit only marks events sent by another client, so it is masked off before the
        // type is compared.
        if ((ev->response_type & 0x7F) != XCB_KEY_PRESS)
            return false;
        auto *key = reinterpret_cast<xcb_key_press_event_t *>(ev);
        // Removes the lock bits so that all four grabs match one entry: Ctrl with Num Lock on
        // arrives as 0x14 and becomes 0x04.
        unsigned state = key->state & ~(LockMask | Mod2Mask);
        for (const auto &[owner, grab] : Grabs()) {
            if (grab.keycode == key->detail && grab.mods == state) {
                // Posted, not sent, so the window's handler runs later and may change Grabs
                // without disturbing this loop.
                PostWinMessage(owner.first, WM_HOTKEY, WPARAM(owner.second), 0);
                return true;
            }
        }
        return false;
    }
};

// Made on the first successful registration and kept for the rest of the run.
void InstallFilter() {
    static HotKeyFilter *filter = nullptr;
    if (!filter) {
        filter = new HotKeyFilter;
        qGuiApp->installNativeEventFilter(filter);
    }
}

// A key another program holds is refused with BadAccess: noted here instead of ending
// the program in Xlib's default handler.
bool grabFailed = false;
int OnGrabError(Display *, XErrorEvent *) {
    grabFailed = true;
    return 0;
}

// Ungrabbing a combination that this program does not hold does nothing, so this also serves after
// a partly failed registration.
void Ungrab(Display *dpy, const Grab &grab) {
    for (unsigned lock : LOCK_VARIANTS)
        XUngrabKey(dpy, int(grab.keycode), grab.mods | lock, DefaultRootWindow(dpy));
    XFlush(dpy);
}
} // namespace

bool HotKeysOffered() {
    return X11Display() != nullptr || DesktopPortalKeys().Offered();
}

bool RegisterHotKey(HWND h, int id, UINT modifiers, UINT vk, const char *description) {
    Display *dpy = X11Display();
    if (!dpy) {
        std::string trigger = PortalTrigger(modifiers, vk);
        return !trigger.empty() && DesktopPortalKeys().Bind(h, id, trigger, description);
    }
    KeySym sym = VkToKeySym(vk);
    if (!IsWindow(h) || sym == NoSymbol)
        return false;
    // Keycode 0 means that no key of the current keyboard layout gives this symbol.
    unsigned keycode = XKeysymToKeycode(dpy, sym);
    if (!keycode)
        return false;
    // A window and id pair has one hotkey at most. The old one goes first, so if the new grab is
    // refused the pair is left with none.
    UnregisterHotKey(h, id);
    Grab grab{keycode, ModMask(modifiers)};
    // Errors of earlier requests are delivered here, to the previous handler, and are not mistaken
    // for a failed grab.
    XSync(dpy, False);
    grabFailed = false;
    auto previous = XSetErrorHandler(OnGrabError);
    for (unsigned lock : LOCK_VARIANTS)
        XGrabKey(dpy, int(keycode), grab.mods | lock, DefaultRootWindow(dpy), True, GrabModeAsync,
                 GrabModeAsync);
    // Waits for the server's answer to all four grabs while OnGrabError is still installed.
    XSync(dpy, False);
    XSetErrorHandler(previous);
    // One refused variant is enough to give up the others, so a hotkey never works only in some
    // lock states.
    if (grabFailed) {
        Ungrab(dpy, grab);
        return false;
    }
    InstallFilter();
    Grabs()[{h, id}] = grab;
    return true;
}

// False when the pair is not registered, which lets RegisterHotKey call this without checking
// first.
bool UnregisterHotKey(HWND h, int id) {
    if (!X11Display())
        return DesktopPortalKeys().Unbind(h, id);
    auto it = Grabs().find({h, id});
    if (it == Grabs().end())
        return false;
    if (Display *dpy = X11Display())
        Ungrab(dpy, it->second);
    Grabs().erase(it);
    return true;
}
