/*
 * Switches the language of the windows while the program runs. LoadUiLanguage drops the
 * translators of the previous choice, sets the default locale, loads what the new language needs
 * and chooses the lookup for the program's texts: Translate for English, none for Chinese. One
 * static record keeps the current language and both translators, so a repeated request does no
 * loading and a change knows what to remove.
 */
#include "platform/gui/uilanguage.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <optional>

#include "platform/uitext.h"

namespace {
constexpr const char *TEXT_CONTEXT = "quill";

// Installed next to the binary's share folder; the build tree's copy serves a program or
// test run from there.
QStringList TranslationFolders() {
    return {QCoreApplication::applicationDirPath() + QStringLiteral("/../share/quill/translations"),
            QStringLiteral(QUILL_BUILD_TRANSLATIONS)};
}

// Searches with bare line ends and puts the carriage returns back afterwards: "A\r\nB" is looked
// up as "A\nB", and a result "C\nD" is returned as "C\r\nD". One "\r\n" in the source is enough to
// give every line end of the result that form. Without a translation Qt returns the key itself.
std::string Translate(std::string_view source) {
    // The .ts file holds line ends as "\n"; window texts may carry "\r\n".
    std::string key(source);
    bool crlf = false;
    for (std::size_t at; (at = key.find("\r\n")) != std::string::npos; crlf = true)
        key.erase(at, 1);
    QString text = QCoreApplication::translate(TEXT_CONTEXT, key.c_str());
    if (crlf)
        text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return text.toStdString();
}

struct Installed {
    std::optional<UiLanguage> language;
    QTranslator *own = nullptr, *qt = nullptr;
};

Installed &TheInstalled() {
    static Installed installed;
    return installed;
}

void Remove(QTranslator *&translator) {
    if (translator)
        QCoreApplication::removeTranslator(translator);
    delete translator;
    translator = nullptr;
}

// The first folder with a fitting file wins; null when none has one.
QTranslator *Load(const QLocale &locale, const QString &name, const QStringList &folders) {
    auto *translator = new QTranslator(QCoreApplication::instance());
    for (const QString &folder : folders)
        if (translator->load(locale, name, QStringLiteral("_"), folder)) {
            QCoreApplication::installTranslator(translator);
            return translator;
        }
    delete translator;
    return nullptr;
}
} // namespace

bool LoadUiLanguage(UiLanguage language) {
    Installed &installed = TheInstalled();
    // A failed English load is remembered too: asking again returns false without another search
    // of the folders.
    if (installed.language == language)
        return language == UiLanguage::Chinese || installed.own;
    installed.language = language;
    Remove(installed.own);
    Remove(installed.qt);
    QLocale locale = language == UiLanguage::Chinese
                         ? QLocale(QLocale::Chinese, QLocale::China)
                         : QLocale(QLocale::English, QLocale::UnitedStates);
    QLocale::setDefault(locale);
    // Qt speaks English by itself; the system may lack its Chinese, which only costs Qt's
    // own texts.
    if (language == UiLanguage::Chinese)
        installed.qt = Load(locale, QStringLiteral("qtbase"),
                            {QLibraryInfo::path(QLibraryInfo::TranslationsPath)});
    SetUiTextLookup(language == UiLanguage::Chinese ? nullptr : &Translate);
    if (language == UiLanguage::Chinese)
        return true;
    installed.own = Load(locale, QStringLiteral("quill"), TranslationFolders());
    if (!installed.own)
        std::fputs("quill: the English texts (quill_en.qm) are missing; the windows stay "
                   "Chinese\n",
                   stderr);
    return installed.own;
}
