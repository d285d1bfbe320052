#pragma once
// How texts and names are put into the full-text index and how a typed query is matched.
//
// The index uses SQLite's unicode61 tokenizer over a form of the text in which every
// character of a script written without spaces (Han, kana) stands alone as a word, and a
// query becomes phrases of such characters. So a Chinese word of any length is found
// wherever it stands, one and two characters included (most Chinese words are two
// characters, which the trigram tokenizer cannot index: it finds nothing under three),
// and Latin words are found as words or word beginnings, in any letter case.
//
// The index stores no text of its own, so rows are removed by giving the same values
// again: SearchForm is part of the file format, and a change to it needs a migration
// that rebuilds the index.
#include <string>
#include <string_view>
#include <vector>

#include "history/histrecord.h"

// text with a space on each side of every Han or kana character.
std::string SearchForm(std::string_view text);

// The indexed names of a message: its peers' user, host, nick and group names and its
// attachments' names.
std::string NamesForm(const std::vector<HistPeer> &peers, const std::vector<HistFile> &files);

// An FTS5 query for what the user typed: every word (split at white space) a quoted
// phrase matching as a word beginning, all of them required. Quotes in the words are
// doubled, so nothing typed acts as query syntax. Empty when nothing can match.
std::string MatchQuery(std::string_view typed);
