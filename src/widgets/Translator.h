#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>

// The process-wide dictionary of interface texts. Texts are written in
// English in the code and looked up here by that English text; a missing
// entry shows the English text itself. Dictionaries come from locale files
// ("<code>.json") in the folder "locales" beside the program.
class Translator {
public:
    static Translator& instance();

    // The translation of an English interface text, or the text itself when
    // the dictionary has none. A value that is not a string gives "".
    QString translate(const QString& text) const;
    // Shorthand for the translation of an English text written in the code.
    static QString tr(const char* english) { return instance().translate(QString::fromUtf8(english)); }
    // A text as buttons, group boxes and labels with a buddy must be given it
    // to show it as written: they take a lone "&" for a shortcut marker. A
    // label without a buddy shows its text as it is and needs none of this.
    static QString shownLiterally(QString text) { return text.replace(QLatin1Char('&'), QLatin1String("&&")); }

    // Writes the built-in templates when missing, then replaces the
    // dictionary by the locale file of the code. An unreadable, malformed or
    // missing file, or a code that is not a plain language code, leaves the
    // dictionary empty (every text shows in English).
    void loadLanguage(const QString& code);

    // Language code -> language name ("language_name") of every locale file
    // present; files that do not parse or carry no name are left out.
    QMap<QString, QString> getAvailableLanguages() const;

    // A code becomes part of a file path, so it may hold only letters,
    // digits, "_" and "-".
    static bool isValidLanguageCode(const QString& code);

    // The locale folder; by default "locales" in the program's folder.
    // Tests and relocated installs point it elsewhere.
    QString localesPath() const;
    void setLocalesPath(const QString& path);

private:
    Translator() = default;
    void initTemplates() const;

    QJsonObject dictionary;
    QString localesOverride;
};
