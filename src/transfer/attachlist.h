#pragma once
// The attachment list in a message's extension: one piece per file, "id:name:size:time:
// attributes:" in hexadecimal where numbers are, each piece ended by BEL.
#include <memory>
#include <string>

#include "transfer/sharefile.h"

constexpr char ATTACH_SEPARATOR = 0x07;
constexpr int ATTACH_MARGIN = 1024; // room kept free for the next piece
constexpr int MAX_ATTACHBUF = 8192; // the send window's buffer

// Writes the list of entry's files into buf (size bytes, terminated) and numbers the files
// by their position. Files that no longer fit in size - ATTACH_MARGIN stay unlisted; the
// first is always listed. A ':' of a name is written "::" (a reader takes it for ';').
bool EncodeAttachments(ShareEntry *entry, char *buf, int size);

// The files of an extension text, or none when not one piece could be read. Reading stops
// at the first malformed piece; a piece of another kind is skipped.
std::unique_ptr<ShareEntry> DecodeAttachments(const char *text);

// Takes the entry at index out of the list; false for an index out of range.
bool RemoveAttachment(ShareEntry *list, int index);

// A name as a field of the list or of a directory-stream header: a ':' is written "::",
// which the reader takes for ';'. A leading ':' would join the field before it, so it is
// written as the ';' the reader would show.
std::string NameField(const std::string &name);
// The reader's side of NameField: every "::" of a list piece or header becomes ';'.
void ReplaceDoubleColons(std::string *text);

// The text of an attachment button: each entry's display name and a space, in list order,
// as long as another name still fits in 1024 bytes (the first always does). Wire bytes.
// With sizes a name is followed by its size where that is known ("a.pdf (2.3 MB)").
std::string MakeAttachLabel(const ShareEntry &list, bool sizes = false);

// A name the list cannot carry: it holds a control byte (BEL would end the piece).
bool HasControlByte(const char *name);
