/*
 * Checks how the Translator singleton writes, reads and lists JSON language files. Because that
 * object outlives a single test, init points it at an empty temporary folder and cleanup points it
 * away again before the folder is deleted. The tests plant or edit files there, load a language
 * code, then compare what translate returns or what is now on disk. An expected result equal to
 * the key itself means that no entry was found for it.
 */
#include "widgets/Translator.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

// Qt Test calls the private slots by name: init and cleanup run around each test, and again around
// each data row. A slot ending in _data supplies the rows for the test whose name precedes that
// suffix.
class TestTranslator : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void defaultFolderIsBesideTheProgram();
    void freshFolderGetsBothTemplates();
    void englishMapsMenuTitlesToThemselves();
    void georgianTemplateRows_data();
    void georgianTemplateRows();
    void handEditsSurviveAReload();
    void deletedTemplateIsWrittenAgain();
    void translateFallsBackAndNonStringsGiveEmpty();
    void badFilesLeaveTheDictionaryEmpty_data();
    void badFilesLeaveTheDictionaryEmpty();
    void codesThatAreNotPlainAreRefused_data();
    void codesThatAreNotPlainAreRefused();
    void availableLanguagesListsNamedObjectsOnly();

private:
    // Only builds the path, without creating the folder. It dereferences m_root, so it may be
    // called only between init and cleanup.
    QString locales() const { return m_root->filePath("locales"); }
    QJsonObject readObject(const QString& fileName) const;
    void writeFile(const QString& fileName, const QByteArray& content) const;

    std::unique_ptr<QTemporaryDir> m_root;
};

QJsonObject TestTranslator::readObject(const QString& fileName) const {
    QFile file(QDir(locales()).filePath(fileName));
    // A file that can't be opened reads as an empty object, so a size check sees 0 rows and fails
    // instead of crashing.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Has to return void because QVERIFY leaves the function with a bare return. The file is flushed
// and closed when the local QFile goes out of scope, so a load right after this call sees the full
// content.
void TestTranslator::writeFile(const QString& fileName, const QByteArray& content) const {
    QDir().mkpath(locales());
    QFile file(QDir(locales()).filePath(fileName));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

void TestTranslator::init() {
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    Translator::instance().setLocalesPath(locales());
}

void TestTranslator::cleanup() {
    // The path is reset before m_root goes, so the singleton isn't left pointing at a deleted
    // folder.
    Translator::instance().setLocalesPath(QString());
    m_root.reset();
}

void TestTranslator::defaultFolderIsBesideTheProgram() {
    // An empty path selects the default folder, undoing the temporary one that init set.
    Translator::instance().setLocalesPath(QString());
    QCOMPARE(Translator::instance().localesPath(), QCoreApplication::applicationDirPath() + "/locales");
}

void TestTranslator::freshFolderGetsBothTemplates() {
    const QString cwd = QDir::currentPath();
    QVERIFY(!QDir(locales()).exists());
    Translator::instance().loadLanguage("en");
    QCOMPARE(QDir::currentPath(), cwd); // loading never changes the working directory
    // Six rows are the five menu titles plus language_name.
    QCOMPARE(readObject("en.json").size(), 6);
    const QJsonObject ka = readObject("ka.json");
    QCOMPARE(ka.size(), 85);
    QCOMPARE(ka.value("language_name").toString(), QString("ქართული (Georgian)"));
    // Written indented, so users can edit it by hand.
    QFile raw(QDir(locales()).filePath("ka.json"));
    QVERIFY(raw.open(QIODevice::ReadOnly));
    // A line break followed by four spaces and a quote appears only in indented output; compact
    // JSON has no line breaks between members.
    QVERIFY(raw.readAll().contains("\n    \""));
}

void TestTranslator::englishMapsMenuTitlesToThemselves() {
    Translator& tr = Translator::instance();
    tr.loadLanguage("en");
    for (const char* title : {"File", "Edit", "Playback", "Window", "Language"})
        QCOMPARE(tr.translate(title), QString(title));
    QCOMPARE(tr.translate("language_name"), QString("English"));
    // This text is not among the six English rows, so it comes back through the fallback to the
    // key.
    QCOMPARE(tr.translate("Import Media"), QString("Import Media"));
}

void TestTranslator::georgianTemplateRows_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("playback") << "Playback"
                              << "დაკვრა";
    QTest::newRow("play") << "Play"
                          << "დაკვრა";
    QTest::newRow("ripple delete") << "Ripple Delete"
                                   << "Ripple წაშლა";
    QTest::newRow("ripple on") << "Ripple: ON"
                               << "Ripple: ჩართული";
    QTest::newRow("set in") << "Set IN"
                            << "საწყისი (IN)";
    // The %1 marker must come through translate unfilled, so that it can still be replaced with
    // the number afterwards.
    QTest::newRow("placeholder") << "%1 media file(s) are missing or moved. Do you want to locate them?"
                                 << "%1 მედია ფაილი დაკარგულია ან გადატანილია. გსურთ მათი მოძებნა?";
    // The space is part of both key and value; trimming either one would break the match.
    QTest::newRow("trailing space") << "Locate: "
                                    << "მოძებნა: ";
    QTest::newRow("flip h keeps the later value") << "Flip H"
                                                  << "ჰორიზ. შებრუნება";
    QTest::newRow("flip v keeps the later value") << "Flip V"
                                                  << "ვერტ. შებრუნება";
    QTest::newRow("emoji") << "✨ Auto-Animate: Bounce to Beats"
                           << "✨ ავტო-ანიმაცია: რიტმზე ხტომა";
}

void TestTranslator::georgianTemplateRows() {
    QFETCH(QString, key);
    QFETCH(QString, value);
    Translator& tr = Translator::instance();
    tr.loadLanguage("ka");
    QCOMPARE(tr.translate(key), value);
}

void TestTranslator::handEditsSurviveAReload() {
    Translator& tr = Translator::instance();
    // This first load creates ka.json, which gives the test a complete template to edit.
    tr.loadLanguage("en");
    QJsonObject ka = readObject("ka.json");
    ka.insert("File", "ჩემი ფაილი");
    ka.insert("Snapshot", "სურათი");
    writeFile("ka.json", QJsonDocument(ka).toJson(QJsonDocument::Compact));
    tr.loadLanguage("ka");
    QCOMPARE(tr.translate("File"), QString("ჩემი ფაილი"));
    QCOMPARE(tr.translate("Snapshot"), QString("სურათი"));
    // Replacing File keeps the count at 85 and adding Snapshot makes it 86. A reload that rewrote
    // the template would bring back 85.
    QCOMPARE(readObject("ka.json").size(), 86);
}

void TestTranslator::deletedTemplateIsWrittenAgain() {
    Translator& tr = Translator::instance();
    tr.loadLanguage("en");
    QVERIFY(QFile::remove(QDir(locales()).filePath("ka.json")));
    // Loading English restores the Georgian file too: missing templates are written whichever
    // language is requested.
    tr.loadLanguage("en");
    QCOMPARE(readObject("ka.json").size(), 85);
}

void TestTranslator::translateFallsBackAndNonStringsGiveEmpty() {
    writeFile("xx.json", R"({"language_name": "Test", "Cut": 5, "Copy": null, "Paste": "Einfügen"})");
    Translator& tr = Translator::instance();
    tr.loadLanguage("xx");
    QCOMPARE(tr.translate("Paste"), QString("Einfügen"));
    // A key that is present with a number or null gives an empty string; the fallback to the key
    // applies only when the key is absent.
    QCOMPARE(tr.translate("Cut"), QString(""));
    QCOMPARE(tr.translate("Copy"), QString(""));
    QCOMPARE(tr.translate("No such text"), QString("No such text"));
}

void TestTranslator::badFilesLeaveTheDictionaryEmpty_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("invalid json") << QByteArray(R"({"Paste": "x",)");
    QTest::newRow("top-level array") << QByteArray(R"([{"Paste": "x"}])");
    // A null QByteArray, unlike an empty one, tells the test to write no file.
    QTest::newRow("missing file") << QByteArray();
}

void TestTranslator::badFilesLeaveTheDictionaryEmpty() {
    QFETCH(QByteArray, content);
    Translator& tr = Translator::instance();
    // Georgian is loaded first so that Paste has a translation to lose. If the failed load kept
    // the old entries, the last comparison would still see the Georgian word.
    tr.loadLanguage("ka");
    QCOMPARE(tr.translate("Paste"), QString("ჩასმა"));
    if (!content.isNull())
        writeFile("bad.json", content);
    tr.loadLanguage("bad");
    QCOMPARE(tr.translate("Paste"), QString("Paste"));
}

void TestTranslator::codesThatAreNotPlainAreRefused_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << "ka" << true;
    QTest::newRow("region") << "pt_BR" << true;
    QTest::newRow("dash and digits") << "es-419" << true;
    QTest::newRow("parent folder") << "../outside" << false;
    QTest::newRow("absolute") << "/tmp/outside" << false;
    QTest::newRow("dot") << "ka.old" << false;
    QTest::newRow("space") << "k a" << false;
    QTest::newRow("empty") << "" << false;
}

void TestTranslator::codesThatAreNotPlainAreRefused() {
    QFETCH(QString, code);
    QFETCH(bool, valid);
    QCOMPARE(Translator::isValidLanguageCode(code), valid);
    if (valid)
        return;
    // A file that such a code would reach outside the locale folder is never read.
    QFile planted(m_root->filePath("outside.json"));
    QVERIFY(planted.open(QIODevice::WriteOnly));
    planted.write(R"({"Paste": "planted"})");
    // Closing flushes the buffered text, so the copy below gets the whole content.
    planted.close();
    QDir().mkpath(locales());
    // The two planted files match codes in the table: "../outside" leads from the locale folder to
    // outside.json in its parent, and "ka.old" to ka.old.json. Reading either would turn Paste
    // into "planted".
    QFile::copy(planted.fileName(), QDir(locales()).filePath("ka.old.json"));
    Translator& tr = Translator::instance();
    tr.setLocalesPath(locales());
    tr.loadLanguage(code);
    QCOMPARE(tr.translate("Paste"), QString("Paste"));
}

void TestTranslator::availableLanguagesListsNamedObjectsOnly() {
    // The code ends at the first dot, so pt.BR.json is listed as "pt". The other four files are
    // left out for having no language_name, broken JSON, an array at the top level and a different
    // extension.
    writeFile("pt.BR.json", R"({"language_name": "Português"})");
    writeFile("noname.json", R"({"File": "Datei"})");
    writeFile("broken.json", R"({"language_name": )");
    writeFile("list.json", R"(["language_name"])");
    writeFile("notes.txt", R"({"language_name": "Text"})");
    Translator& tr = Translator::instance();
    QMap<QString, QString> expected{{"pt", "Português"}};
    QCOMPARE(tr.getAvailableLanguages(), expected); // lists without writing templates
    // Loading writes both templates, which adds exactly the en and ka entries to the list.
    tr.loadLanguage("en");
    expected.insert("en", "English");
    expected.insert("ka", "ქართული (Georgian)");
    QCOMPARE(tr.getAvailableLanguages(), expected);
}

// The guiless main creates a QCoreApplication, which applicationDirPath needs, and runs without a
// display.
QTEST_GUILESS_MAIN(TestTranslator)
#include "tst_translator.moc"
