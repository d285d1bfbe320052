#pragma once
// The history window: every peer with messages on the left (most recent first, with
// their counts), the chosen peer's messages on the right, newest first, and the chosen
// message in full below them; a search over all texts and names marks the peers and
// messages that match; one conversation can be exported to a text file.
//
// A conversation is read a page at a time, as the list shows rows near the end of what
// was read, so that a conversation of any length opens at once. Sealed and locked texts
// never opened are not shown (the store withholds them). Attachments are listed with
// where they were saved; they are not fetched from here, since whether the sender still
// offers them is known only to the sender.
//
// Modeless; the object lives with the main window, its window comes and goes.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "framework/tdlg.h"
#include "history/histrecord.h"

class HistStore;

class HistDlg : public TDlg {
public:
    // store gives the history, or null while it is off.
    explicit HistDlg(std::function<HistStore *()> store);

    // Creates the window, or brings it forward; the peers are read again.
    void Open();
    // Open at the conversation with user@host (ASCII letter case ignored); the first
    // peer when there is none with it.
    void OpenAt(const std::string &user, const std::string &host);
    // The peers are read again while the window is open (after the history was cleared).
    void Refresh();

    // What cancels a queued message (its id; true when it was cancelled). Without one
    // the cancel button stays hidden.
    void SetCancelQueued(std::function<bool(std::int64_t id)> cancel);
    // What saves a received message's attachments while its receive window still holds
    // the offer: can tells whether message id can be saved now, save starts it. Without
    // them the save button stays hidden.
    void SetSaveAttachments(std::function<bool(std::int64_t id)> can,
                            std::function<void(std::int64_t id)> save);

    bool OnCreate(LPARAM l) override;
    bool OnCommand(WORD notifyCode, WORD id, LPARAM control) override;
    LRESULT OnNotify(WPARAM id, LPARAM record) override;
    bool OnSize(UINT kind, WORD width, WORD height) override;
    LRESULT OnAppMessage(UINT msg, WPARAM w, LPARAM l) override;

    // The texts of the cells (UTF-8), as the lists ask for them. Asking for a message
    // row near the end of what was read asks for the next page.
    std::string PeerCell(int row, int column) const;
    std::string MessageCell(int row, int column);

    // The messages read so far of the chosen conversation.
    int LoadedRows() const { return int(rows.size()); }

    // Rows read at a time; a search marks at most SEARCH_MAX messages.
    static constexpr int PAGE_ROWS = 200;
    static constexpr int SEARCH_MAX = 5000;

private:
    struct Place {
        int x, y, cx, cy;
    };

    void LoadPeers();
    void ChoosePeer(int row);
    bool LoadPage();
    void ShowDetail(int row);
    void Search();
    void NextMatch();
    void MarkPeers();
    void Export();
    void CancelQueued();
    void SaveAttachments();
    void UpdateButtons();
    void UpdateStatus();
    int SelectedMessage();
    HistStore *Store() const;

    std::function<HistStore *()> store;
    std::function<bool(std::int64_t)> cancelQueued;
    std::function<bool(std::int64_t)> canSave;
    std::function<void(std::int64_t)> save;

    std::vector<HistConversation> peers;
    int chosen = -1; // row of peers shown on the right
    std::vector<HistMessage> rows;
    HistCursor next;
    bool more = false;              // the conversation has rows not read yet
    bool pageWanted = false;        // a page is asked for and not read yet
    std::string query;              // what the marks are of; empty without a search
    std::vector<std::string> words; // of query, to find in a shown text
    std::unordered_set<std::int64_t> matches;
    std::unordered_map<std::string, int> peerMatches; // by PeerKey
    int foundTotal = 0;
    std::string openUser, openHost; // OpenAt's peer, chosen once the peers are read

    RECT createClient{};
    Place place[11]{};
    char exportDir[MAX_PATH] = {}; // wire text: where the last export went, at first home
    RECT placement{};
    bool placed = false;
};
