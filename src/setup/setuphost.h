#pragma once
// What the settings dialogs need from the main window that owns them.
class TWin;

class SetupHost {
public:
    virtual ~SetupHost() = default;

    // The window that takes UM_ICONS_CHANGED (sent), the absence command 10012 and
    // UM_TOGGLE_HIDE (posted).
    virtual TWin *HostWin() = 0;
    // Registers or drops the hotkeys as the settings now say.
    virtual bool ApplyHotKeys() = 0;
    // The own names or the dial-up switch changed: the other copies hear them at once.
    virtual void AnnounceEntry(bool dialUpChanged) = 0;
    // Every message of the history goes; false when it is off or that failed (said).
    virtual bool ClearHistory() { return false; }
};
