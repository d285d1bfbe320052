#pragma once
// Event sounds: a chosen sound file, else the desktop theme's message sound, else the
// plain beep.
#include <functional>
#include <string_view>

enum class SoundKind { File, ThemeMessage, Beep };

// soundFile is UTF-8, empty for none. Plays asynchronously; gives what was played.
SoundKind PlayMessageSound(std::string_view soundFile);

// Tests see each attempt here instead of hearing it: return true when it "played".
using SoundHandler = std::function<bool(SoundKind kind, std::string_view file)>;
void SetSoundTestHandler(SoundHandler handler);
