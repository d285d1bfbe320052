#include "platform/gui/sound.h"

#include <QApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <alsa/asoundlib.h>
#include <canberra.h>
#include <cstdarg>
#include <cstdio>
#include <dlfcn.h>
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

// The sound libraries are opened on the first sound, not at start: most runs play none,
// and they and what they pull in hold about a megabyte.
struct SoundLib {
    decltype(&ca_context_play) play = nullptr;
    ca_context *ctx = nullptr; // none when the sound system is unavailable
};

template <typename F> F Symbol(void *lib, const char *name) {
    return reinterpret_cast<F>(dlsym(lib, name));
}

SoundLib Open() {
    SoundLib sound;
    // The card's back end loads this same library later and keeps its error handler.
    if (void *alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL)) {
        auto setHandler =
            Symbol<decltype(&snd_lib_error_set_handler)>(alsa, "snd_lib_error_set_handler");
        if (setHandler)
            setHandler(&QuietAlsaError);
    }
    void *lib = dlopen("libcanberra.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        qCInfo(soundLog, "no sound library: %s", dlerror());
        return sound;
    }
    auto create = Symbol<decltype(&ca_context_create)>(lib, "ca_context_create");
    auto changeProps = Symbol<decltype(&ca_context_change_props)>(lib, "ca_context_change_props");
    sound.play = Symbol<decltype(&ca_context_play)>(lib, "ca_context_play");
    ca_context *c = nullptr;
    if (!create || !changeProps || !sound.play || create(&c) != CA_SUCCESS)
        return sound;
    changeProps(c, CA_PROP_APPLICATION_NAME, "Tessaly", nullptr);
    sound.ctx = c;
    return sound;
}

// One context for the whole run.
const SoundLib &Sound() {
    static const SoundLib sound = Open();
    return sound;
}

bool Play(SoundKind kind, std::string_view file) {
    if (TestHandler())
        return TestHandler()(kind, file);
    if (kind == SoundKind::Beep) {
        QApplication::beep();
        return true;
    }
    const SoundLib &sound = Sound();
    if (!sound.ctx)
        return false;
    // Only a plain file: a pipe named in the settings would hold the player.
    if (kind == SoundKind::File)
        return QFileInfo(Qs(file)).isFile() &&
               sound.play(sound.ctx, 0, CA_PROP_MEDIA_FILENAME, std::string(file).c_str(),
                          nullptr) == CA_SUCCESS;
    return sound.play(sound.ctx, 0, CA_PROP_EVENT_ID, "message-new-instant",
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
