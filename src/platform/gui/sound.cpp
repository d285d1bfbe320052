#include "platform/gui/sound.h"

#include <QApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <alsa/asoundlib.h>
#include <canberra.h>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/gui/qtext.h"

namespace {
// Off unless asked for (QT_LOGGING_RULES="quill.sound.info=true").
Q_LOGGING_CATEGORY(soundLog, "quill.sound", QtWarningMsg)

// The sound library would write every failed device open to standard error, each time a
// message arrives; a machine without a sound card is noted once, in the quiet log.
void QuietAlsaError(const char *, int, const char *, int, const char *fmt, ...) {
    static bool noted = false;
    if (noted)
        return;
    noted = true;
    char text[256];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    qCInfo(soundLog, "sound device unavailable: %s", text);
}

SoundHandler &TestHandler() {
    static SoundHandler handler;
    return handler;
}

// One context for the whole run; none when the sound system is unavailable.
ca_context *Context() {
    static ca_context *ctx = [] {
        snd_lib_error_set_handler(&QuietAlsaError);
        ca_context *c = nullptr;
        if (ca_context_create(&c) != CA_SUCCESS)
            return static_cast<ca_context *>(nullptr);
        ca_context_change_props(c, CA_PROP_APPLICATION_NAME, "Tessaly", nullptr);
        return c;
    }();
    return ctx;
}

bool Play(SoundKind kind, std::string_view file) {
    if (TestHandler())
        return TestHandler()(kind, file);
    if (kind == SoundKind::Beep) {
        QApplication::beep();
        return true;
    }
    ca_context *ctx = Context();
    if (!ctx)
        return false;
    // Only a plain file: a pipe named in the settings would hold the player.
    if (kind == SoundKind::File)
        return QFileInfo(Qs(file)).isFile() &&
               ca_context_play(ctx, 0, CA_PROP_MEDIA_FILENAME, std::string(file).c_str(),
                               nullptr) == CA_SUCCESS;
    return ca_context_play(ctx, 0, CA_PROP_EVENT_ID, "message-new-instant",
                           CA_PROP_EVENT_DESCRIPTION, "Message received", nullptr) == CA_SUCCESS;
}
} // namespace

void SetSoundTestHandler(SoundHandler handler) {
    TestHandler() = std::move(handler);
}

SoundKind PlayMessageSound(std::string_view soundFile) {
    if (!soundFile.empty() && Play(SoundKind::File, soundFile))
        return SoundKind::File;
    if (Play(SoundKind::ThemeMessage, {}))
        return SoundKind::ThemeMessage;
    Play(SoundKind::Beep, {});
    return SoundKind::Beep;
}
