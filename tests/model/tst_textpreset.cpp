/*
 * Checks how a text preset converts to and from JSON and how it is saved to disk. Qt Test runs
 * each private slot as a separate case, and the cases share no state: each builds its own preset,
 * and the file case writes inside its own temporary directory.
 */
#include "model/TextPreset.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

class TestTextPreset : public QObject {
    Q_OBJECT

private slots:
    void missingKeysReadAsDefaults();
    void roundTripKeepsKeyframes();
    void writeFileReplacesAndReportsFailure();
};

void TestTextPreset::missingKeysReadAsDefaults() {
    // Wrong types count as missing: the string duration falls back to 5.0, and the bare number
    // under "opac" leaves opacity at base 1.0.
    const TextPreset preset = TextPreset::fromJson(
        QJsonDocument::fromJson(R"({"duration": "long", "transforms": {"scX": {"base": 2}, "opac": 3}})").object());
    QCOMPARE(preset.name, QString());
    QCOMPARE(preset.duration, 5.0);
    QCOMPARE(preset.textProps, TextProperties());
    QCOMPARE(preset.scaleX.base, 2.0);
    QCOMPARE(preset.scaleY.base, 1.0);
    QCOMPARE(preset.opacity.base, 1.0);
    QCOMPARE(preset.posX.base, 0.0);
    QVERIFY(!preset.rotation.keyframed);
}

void TestTextPreset::roundTripKeepsKeyframes() {
    TextPreset preset;
    // The outer spaces must survive, so trimming in either direction would fail the name
    // comparison.
    preset.name = QStringLiteral("  Spaced  ");
    preset.duration = 7.5;
    preset.textProps.text = QStringLiteral("Hello\nWorld");
    preset.rotation.keyframed = true;
    preset.rotation.keys = {{0.0, 0.0}, {1.5, 90.0}};
    preset.posY.base = -120;
    const QJsonObject json = preset.toJson();
    QCOMPARE(json.value("type").toString(), QStringLiteral("TextPreset"));
    // QJsonObject returns its keys sorted, so the expected list must stay alphabetical.
    QCOMPARE(json.value("transforms").toObject().keys(),
             QStringList({"opac", "posX", "posY", "rot", "scX", "scY"}));
    const TextPreset back = TextPreset::fromJson(json);
    QCOMPARE(back.name, preset.name);
    QCOMPARE(back.duration, preset.duration);
    QCOMPARE(back.textProps, preset.textProps);
    QCOMPARE(back.rotation, preset.rotation);
    QCOMPARE(back.posY, preset.posY);
}

void TestTextPreset::writeFileReplacesAndReportsFailure() {
    QTemporaryDir dir;
    const QString path = dir.filePath("a.vltext");
    TextPreset preset;
    preset.name = QStringLiteral("First");
    QVERIFY(preset.writeFile(path));
    preset.name = QStringLiteral("Second");
    QVERIFY(preset.writeFile(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Matches only indented output with a four-space top level; compact JSON would fail.
    QVERIFY(bytes.contains("\n    \"name\": \"Second\""));
    // The parent folders don't exist, so writeFile must return false rather than create them.
    QVERIFY(!preset.writeFile(dir.filePath("missing/folder/b.vltext")));
}

QTEST_MAIN(TestTextPreset)
#include "tst_textpreset.moc"
