/*
 * Translates interface texts through a dictionary read from one JSON file per language, with the
 * English text itself as the key. loadLanguage writes the built-in templates where they are
 * missing, empties the dictionary and fills it from the chosen file; translate then looks texts up
 * and returns unknown ones unchanged. getAvailableLanguages reads the same folder but leaves the
 * dictionary alone. Both take the folder from localesPath, so setLocalesPath has to be called
 * before them to have an effect.
 */
#include "widgets/Translator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>

#include <initializer_list>
#include <utility>

namespace {

using Entry = std::pair<const char*, const char*>;

// The literals hold Georgian letters and emoji, so they are decoded as UTF-8. If a key is listed
// twice, the later entry replaces the earlier one.
QJsonObject objectFrom(std::initializer_list<Entry> entries) {
    QJsonObject object;
    for (const auto& [key, value] : entries)
        object.insert(QString::fromUtf8(key), QString::fromUtf8(value));
    return object;
}

// A handful of entries is enough, since translate returns any text it cannot find as it is. The
// language_name entry is what makes the file appear in getAvailableLanguages.
QJsonObject englishTemplate() {
    return objectFrom({{"language_name", "English"},
                       {"File", "File"},
                       {"Edit", "Edit"},
                       {"Playback", "Playback"},
                       {"Window", "Window"},
                       {"Language", "Language"}});
}

// Keys are matched whole, so punctuation, line breaks and the trailing space of "Locate: " all
// count; when an English text changes in the interface, its key here must change with it.
QJsonObject georgianTemplate() {
    return objectFrom({
        {"language_name", "ქართული (Georgian)"},
        {"File", "ფაილი"},
        {"Edit", "რედაქტირება"},
        {"Playback", "დაკვრა"},
        {"Window", "ფანჯარა"},
        {"Language", "ენა"},
        {"New Project", "ახალი პროექტი"},
        {"Open Project", "პროექტის გახსნა"},
        {"Save Project", "პროექტის შენახვა"},
        {"Save Project As", "პროექტის შენახვა როგორც"},
        {"Project Settings", "პროექტის პარამეტრები"},
        {"Import Media", "მედიის იმპორტი"},
        {"Add Text", "ტექსტის დამატება"},
        {"Export Video", "ვიდეოს ექსპორტი"},
        {"Exit", "გასვლა"},
        {"Undo", "გაუქმება"},
        {"Redo", "გამეორება"},
        {"Cut", "ამოჭრა"},
        {"Copy", "კოპირება"},
        {"Paste", "ჩასმა"},
        {"Delete", "წაშლა"},
        {"Ripple Delete", "Ripple წაშლა"},
        {"Split Clip", "კლიპის გაყოფა"},
        {"Select All", "ყველას მონიშვნა"},
        {"Deselect All", "მონიშვნის მოხსნა"},
        {"Link/Unlink Audio/Video", "აუდიოსა და ვიდეოს დაკავშირება/გათიშვა"},
        {"Toggle Manual Track", "ხელით თვალყურის დევნების ჩართვა/გამორთვა"},
        {"Play/Pause", "დაკვრა/პაუზა"},
        {"Next Frame", "შემდეგი კადრი"},
        {"Prev Frame", "წინა კადრი"},
        {"Ripple Toggle", "Ripple რეჟიმის გადართვა"},
        {"Flip H", "ჰორიზ. შებრუნება"},
        {"Flip V", "ვერტ. შებრუნება"},
        {"Reverse Clip", "კლიპის უკუღმა დაკვრა"},
        {"Keyboard Shortcuts...", "კლავიატურის მალსახმობები..."},
        {"Media Bin", "მედიის საცავი"},
        {"Effects Library", "ეფექტების ბიბლიოთეკა"},
        {"Effect Controls", "ეფექტის პარამეტრები"},
        {"Audio Tools", "აუდიოს ხელსაწყოები"},
        {"Timeline", "დროის ზოლი"},
        {"Language Changed", "ენა შეიცვალა"},
        {"Please restart the application to apply the new language.",
         "ახალი ენის გამოსაყენებლად, გთხოვთ, გადატვირთოთ აპლიკაცია."},
        {"Missing Media", "დაკარგული მედია"},
        {"%1 media file(s) are missing or moved. Do you want to locate them?",
         "%1 მედია ფაილი დაკარგულია ან გადატანილია. გსურთ მათი მოძებნა?"},
        {"Locate: ", "მოძებნა: "},
        {"Preview Monitor", "გადახედვის მონიტორი"},
        {"Save Workspace", "სამუშაო სივრცის შენახვა"},
        {"Load Workspace", "სამუშაო სივრცის ჩატვირთვა"},
        {"Reset to Default Workspace", "ნაგულისხმევი სამუშაო სივრცის აღდგენა"},
        {"VIDEO EFFECTS", "ვიდეო ეფექტები"},
        {"CUSTOM SHADERS", "მორგებული შეიდერები"},
        {"TRANSITIONS", "გადასვლები"},
        {"Chroma Key", "ქრომაკეი"},
        {"Blur", "გაბუნდოვნება"},
        {"Pixelate", "პიქსელიზაცია"},
        {"Crossfade", "ჯვარედინი მიქრობა"},
        {"Dip to Black", "შავში ჩაქრობა"},
        {"Select a Video clip overlapping an Audio clip.",
         "აირჩიეთ ვიდეო კლიპი, რომელიც აუდიო კლიპს ემთხვევა."},
        {"✨ Auto-Animate: Bounce to Beats", "✨ ავტო-ანიმაცია: რიტმზე ხტომა"},
        {"Zoom Peak (Scale):", "გადიდების პიკი (მასშტაბი):"},
        {"Anticipation (sec):", "წინასწრება (წმ):"},
        {"Decay Time (sec):", "ჩაქრობის დრო (წმ):"},
        {"Apply Bounce Keyframes", "ხტომის საკვანძო კადრების გამოყენება"},
        {"🎵 Audio Visualizer", "🎵 აუდიოს ვიზუალიზატორი"},
        {"Style:", "სტილი:"},
        {"None", "არცერთი"},
        {"Parameters can be tweaked in the Effect Controls tab.",
         "პარამეტრების შეცვლა შესაძლებელია ეფექტის პარამეტრების ჩანართში."},
        {"🏃 Action Beat Sync", "🏃 მოქმედების სინქრონიზაცია რიტმთან"},
        {"1. Move playhead to action start, click Set IN.\n"
         "2. Move to action end, click Set OUT.\n"
         "3. Apply to map action pace to audio beats.",
         "1. გადაიტანეთ დაკვრის ხაზი მოქმედების დასაწყისში და დააჭირეთ „საწყისი (IN)“.\n"
         "2. გადადით მოქმედების ბოლოში და დააჭირეთ „საბოლოო (OUT)“.\n"
         "3. გამოიყენეთ, რომ მოქმედების ტემპი აუდიოს რიტმს მიესადაგოს."},
        {"Cycle: Not Set", "ციკლი: არ არის მითითებული"},
        {"Set IN", "საწყისი (IN)"},
        {"Set OUT", "საბოლოო (OUT)"},
        {"Min Beat Gap (sec):", "რიტმებს შორის მინ. დაშორება (წმ):"},
        {"Slice & Sync to Beats", "დაჭრა და რიტმთან სინქრონიზაცია"},
        {"Titles and Presets", "სათაურები და შაბლონები"},
        {"TEXT PRESETS", "ტექსტის შაბლონები"},
        {"Save as Text Preset", "ტექსტის შაბლონად შენახვა"},
        {"Color Scopes", "ფერის სკოპები"},
        {"Luma Waveform", "სიკაშკაშის ტალღური ფორმა"},
        {"RGB Parade", "RGB პარადი"},
        {"Play", "დაკვრა"},
        {"Pause", "პაუზა"},
        {"Ripple: ON", "Ripple: ჩართული"},
        {"Ripple: OFF", "Ripple: გამორთული"},
        {"Zoom:", "მასშტაბი:"},
    });
}

// A template that cannot be written is skipped: the editor then simply runs
// in English.
void writeTemplateIfMissing(const QDir& dir, const QString& fileName, const QJsonObject& content) {
    // An existing file is never overwritten, which keeps translations edited by hand. It also
    // means that a change to the built-in tables does not reach a folder that already has the
    // file.
    if (QFileInfo::exists(dir.filePath(fileName)))
        return;
    // QSaveFile writes to a temporary file and puts it in place on commit. An interrupted write
    // thus leaves no half-written template, which the check above would take for a finished one
    // from then on.
    QSaveFile file(dir.filePath(fileName));
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QJsonDocument(content).toJson(QJsonDocument::Indented));
    // Without the commit the written data is discarded when the object goes out of scope.
    file.commit();
}

// The output is written only on success, so after a false result the caller's object is as it was.
bool readJsonObject(const QString& path, QJsonObject* out) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // Valid JSON is not enough: a file whose top level is an array is turned down as well, because
    // the lookups need keys.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    *out = document.object();
    return true;
}

} // namespace

// The object is created on the first call and shared by later ones, so a language loaded through
// one reference is seen through the others.
Translator& Translator::instance() {
    static Translator inst;
    return inst;
}

QString Translator::translate(const QString& text) const {
    const auto found = dictionary.constFind(text);
    if (found == dictionary.constEnd())
        return text;
    return found->toString();
}

// Affects only later calls of translate; strings already handed out keep their old language.
void Translator::loadLanguage(const QString& code) {
    initTemplates();
    // Cleared before the checks, so a refused code or an unreadable file leads back to English and
    // not to the language loaded before.
    dictionary = QJsonObject();
    // The code becomes part of a file name: "ka" opens ka.json in the locales folder, while
    // "../ka" is refused here for its dots and slash.
    if (!isValidLanguageCode(code))
        return;
    QJsonObject loaded;
    if (readJsonObject(QDir(localesPath()).filePath(code + QStringLiteral(".json")), &loaded))
        dictionary = loaded;
}

// Maps each language code to its display name, ordered by code. No templates are written here, so
// in an empty folder the built-in languages show up only after loadLanguage has run.
QMap<QString, QString> Translator::getAvailableLanguages() const {
    QMap<QString, QString> languages;
    const QDir dir(localesPath());
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QFileInfo& info : files) {
        const QString code = info.baseName();
        QJsonObject content;
        if (!isValidLanguageCode(code) || !readJsonObject(info.filePath(), &content))
            continue;
        const auto name = content.constFind(QStringLiteral("language_name"));
        // A file without language_name is left out of the list, though loadLanguage can still load
        // it by its code.
        if (name != content.constEnd())
            languages.insert(code, name->toString());
    }
    return languages;
}

bool Translator::isValidLanguageCode(const QString& code) {
    if (code.isEmpty())
        return false;
    for (const QChar c : code) {
        // Letters of any script pass, but only the ASCII digits do. "pt-BR" and "zh_TW" are
        // accepted; a dot, a space or a path separator makes the whole code invalid.
        const bool allowed = c.isLetter() || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
        if (!allowed)
            return false;
    }
    return true;
}

// The default folder lies beside the executable, and finding it needs an existing
// QCoreApplication.
QString Translator::localesPath() const {
    if (!localesOverride.isEmpty())
        return localesOverride;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("locales"));
}

// The dictionary already loaded stays in use until the next loadLanguage. An empty path brings
// back the default folder.
void Translator::setLocalesPath(const QString& path) {
    localesOverride = path;
}

// Runs on each loadLanguage, so a deleted template is written again the next time a language is
// loaded.
void Translator::initTemplates() const {
    const QDir dir(localesPath());
    // mkpath also creates missing parent folders. If it fails there is nowhere to write, and
    // loadLanguage carries on with an empty dictionary.
    if (!dir.exists() && !dir.mkpath(dir.absolutePath()))
        return;
    writeTemplateIfMissing(dir, QStringLiteral("en.json"), englishTemplate());
    writeTemplateIfMissing(dir, QStringLiteral("ka.json"), georgianTemplate());
}
