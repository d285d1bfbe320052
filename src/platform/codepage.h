#pragma once
// Wire text (GBK, produced and read as GB18030) <-> UTF-8 at the edges of the core.
// Safe to call from any thread.
#include <functional>
#include <string>
#include <string_view>

// Decodes wire bytes. A byte that starts no valid character becomes U+FFFD, so the
// result is always valid UTF-8; every other byte sequence converts losslessly.
std::string WireToUtf8(std::string_view wire);

// Encodes UTF-8. Every Unicode character has a GB18030 form; a byte that is not part of
// valid UTF-8 (including encoded surrogates) becomes '?'.
std::string Utf8ToWire(std::string_view utf8);

// The conversions piece by piece, for callers that handle undecodable bytes themselves
// (the settings file writes them as escapes): text gets each converted run, invalid each
// byte that does not convert, in input order.
using CodepageText = std::function<void(std::string_view converted)>;
using CodepageInvalid = std::function<void(unsigned char byte)>;
void DecodeWire(std::string_view wire, const CodepageText &text, const CodepageInvalid &invalid);
void EncodeUtf8(std::string_view utf8, const CodepageText &text, const CodepageInvalid &invalid);
