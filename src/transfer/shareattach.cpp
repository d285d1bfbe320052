/*
 * Keeps only a packet number and looks the entry up in the share list on each call, so an entry
 * that has gone is simply not found. The first AddFile makes the entry, Register encodes it before
 * handing over the recipients, and Release drops it while it has none.
 */
#include "transfer/shareattach.h"

#include <algorithm>

#include "platform/codepage.h"
#include "transfer/attachlist.h"

ShareEntry *ShareAttach::Entry() const {
    return shareList.FindEntry(packetNo);
}

bool ShareAttach::AddFile(const std::string &path, HWND owner) {
    ShareEntry *entry = Entry();
    bool made = !entry;
    if (made && !(entry = shareList.AddEntry(packetNo)))
        return false;
    bool added = shareList.AttachFile(entry, Utf8ToWire(path).c_str(), owner);
    // An entry made for this very call goes again when its file is refused, so a window without
    // attachments leaves no empty entry behind.
    if (made && !added)
        shareList.RemoveEntry(entry);
    return added;
}

int ShareAttach::FileCount() const {
    ShareEntry *entry = Entry();
    return entry ? entry->FileCount() : 0;
}

std::string ShareAttach::Label() const {
    ShareEntry *entry = Entry();
    return entry ? WireToUtf8(MakeAttachLabel(*entry)) : std::string();
}

bool ShareAttach::Register(const std::vector<Peer *> &recipients, std::string *listText,
                           LogAttachList *names) {
    ShareEntry *entry = Entry();
    if (!entry || entry->FileCount() == 0 || recipients.empty())
        return false;
    std::vector<char> buf(MAX_ATTACHBUF);
    EncodeAttachments(entry, buf.data(), MAX_ATTACHBUF);
    *listText = buf.data();
    // Only the files that made it into the list can be fetched and are logged.
    auto listed = size_t(std::count(listText->begin(), listText->end(), ATTACH_SEPARATOR));
    names->clear();
    for (size_t i = 0; i < listed && i < entry->files.size(); i++)
        names->push_back(entry->files[i].name);
    std::vector<const Peer *> records(recipients.begin(), recipients.end());
    shareList.RegisterRecipients(entry, records.data(), int(records.size()));
    return true;
}

void ShareAttach::Release() {
    ShareEntry *entry = Entry();
    // Recipients are the mark of a sent message: removing the entry then would refuse their later
    // requests.
    if (entry && entry->recipients.empty())
        shareList.RemoveEntry(entry);
}
