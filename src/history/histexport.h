#pragma once
// One conversation written out as a UTF-8 text file, oldest message first, each entry
// laid out as the message log lays out its own. The words stay in the program's source
// language whatever the windows speak, as in the log. A sealed or locked text never
// opened is not in the file (the store withholds it): the entry says so.
#include <cstdint>
#include <string>
#include <vector>

#include "history/histrecord.h"

class HistStore;

// "2026-12-30 21:18:01", local time.
std::string HistTimeText(std::int64_t time);

// The entries of messages (oldest first) as text, lines ended by "\n".
std::string ExportText(const std::vector<HistMessage> &messages);

// Writes every message with user@host to path (replaced whole, 0600, or left as it
// was). False when the store cannot be read or the file not written; errno tells why
// for the file.
[[nodiscard]] bool ExportConversation(HistStore &store, const std::string &user,
                                      const std::string &host, const std::string &path);
