/*
 * Checks how TimelineModel reads and writes the project document, mostly by feeding small JSON
 * texts to fromJson and looking at the model that results. The tables pin down the defaults for
 * absent or wrongly typed keys and the repairs of ids, counters and track counts. richProject
 * builds one model with many kinds of record, which the round-trip, text-layout and missing-file
 * tests save and load again. The last test damages that same document at random and runs
 * checkLoadedModel on the outcome, so the rules listed there must hold for accepted and refused
 * input alike.
 */
#include "model/JsonTextWriter.h"
#include "model/TimelineModel.h"

#include "support/TestSupport.h"

#include <QtTest>

#include <climits>
#include <cmath>
#include <limits>

// The project document: reading, writing, the repairs made on loading, real
// files on disk and damaged input.
class TestProjectFile : public QObject {
    Q_OBJECT

private slots:
    void emptyObjectClearsTheModel();
    void notAProject_data();
    void notAProject();
    void projectWithoutMediaLoads();
    void topLevelDefaults();
    void tracks_data();
    void tracks();
    void trackContents();
    void binFolders();
    void mediaKinds_data();
    void mediaKinds();
    void mediaIds();
    void mediaEntryOfWrongTypes();
    void textMedia();
    void generatedMediaNames_data();
    void generatedMediaNames();
    void clipIds_data();
    void clipIds();
    void linkIds_data();
    void linkIds();
    void mediaIdsAtTheEndOfTheRange();
    void clipsSortedAfterLoading();
    void projectSettings();
    void fileOfAnOlderVersion();
    void roundTripThroughFiles();
    void savedTextIsTheIndentedLayoutOfTheDocument();
    void deletedMediaFileIsMarkedMissing();
    void damagedFilesNeverCrashTheReader();

private:
    // Shared by the tests that write files; each of them makes a subfolder of its own, such as
    // roundtrip or missing.
    QTemporaryDir m_dir;
    // The folder only becomes part of the media paths. Nothing is created there, so callers that
    // need existing files copy them first.
    TimelineModel richProject(const QString& folder) const;
};

// Text that does not parse, or whose top level is not an object, comes back as an empty object.
// Broken text therefore reaches fromJson as {}.
static QJsonObject parse(const QByteArray& text) {
    return QJsonDocument::fromJson(text).object();
}

// Loads into a default model. Fields are read even when fromJson returns false, which lets many
// tests pass a text with only the keys they care about and leave the result pointer null.
static TimelineModel loaded(const QByteArray& text, bool* result = nullptr) {
    TimelineModel m;
    const bool ok = m.fromJson(parse(text));
    if (result)
        *result = ok;
    return m;
}

// The colour text is appended unchecked, so a row can also pass text that is no colour.
static QByteArray colourAddress(const char* argb) {
    return QByteArray("quillet://color/") + argb;
}

// Packs the properties as compact JSON in base64 behind a prefix of 15 characters. The textMedia
// test skips exactly those 15 to decode them again.
static QString textAddress(const TextProperties& p) {
    return QStringLiteral("quillet://text/") +
           QString::fromLatin1(QJsonDocument(p.toJson()).toJson(QJsonDocument::Compact).toBase64());
}

// QSaveFile writes to a temporary file and puts it in place in commit(), so the return value of
// commit() tells whether the project arrived. The text comes from toJson here, not from
// JsonTextWriter.
static bool saveProject(const TimelineModel& model, const QString& path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(model.toJson()).toJson(QJsonDocument::Indented));
    return file.commit();
}

// A file that cannot be opened and a file with broken JSON both give an empty object; the checks
// on the content catch either case.
static QJsonObject readProjectFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Fills the model with values that differ from the defaults first, so that a field fromJson
// forgets to reset is noticed.
void TestProjectFile::emptyObjectClearsTheModel() {
    TimelineModel m;
    m.addMedia(QStringLiteral("/m/a.mp4"), 3.0);
    m.clips.append(Clip{});
    m.binFolders = {QStringLiteral("B-roll")};
    m.nextClipId = m.nextLinkId = 9;
    m.duration = 8;
    m.videoTracks = {{}, {}, {}};
    m.projectSettings = {1280, 720, 25.0};

    // The result is false, yet the model has been cleared: a refused document does not keep the
    // old content. A caller that wants to keep its project has to load into another model.
    QVERIFY(!m.fromJson({}));
    QVERIFY(m.clips.isEmpty());
    QVERIFY(m.media.isEmpty());
    QVERIFY(m.binFolders.isEmpty());
    QCOMPARE(m.nextMediaId, 1);
    QCOMPARE(m.nextClipId, 1);
    QCOMPARE(m.nextLinkId, 1);
    QCOMPARE(m.duration, 0.0);
    // The members are muted, hidden, volume and opacity, in that order. One such track of each
    // kind is left after clearing.
    const TimelineModel::TrackState fresh{false, false, 1.0, 1.0};
    QCOMPARE(m.videoTracks, QList<TimelineModel::TrackState>{fresh});
    QCOMPARE(m.audioTracks, QList<TimelineModel::TrackState>{fresh});
    // The settings are the exception: without a projSettings key they keep the values they had.
    QCOMPARE(m.projectSettings, (ProjectSettings{1280, 720, 25.0}));
}

// None of these is accepted. An empty media array needs a clips array next to it, and clips alone
// are not enough; a media array with an entry is accepted without clips, as mediaKinds relies on.
void TestProjectFile::notAProject_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("not JSON") << QByteArray("this is no project");
    QTest::newRow("top level array") << QByteArray(R"([{"media":[],"clips":[]}])");
    QTest::newRow("truncated") << QByteArray(R"({"media":[{"id":1,"path":"/a.mp4"}],"clips":[)");
    QTest::newRow("empty text") << QByteArray();
    QTest::newRow("only media") << QByteArray(R"({"media":[]})");
    QTest::newRow("only clips") << QByteArray(R"({"clips":[{"id":1}]})");
    QTest::newRow("media of another type") << QByteArray(R"({"media":{},"clips":[]})");
    QTest::newRow("clips of another type") << QByteArray(R"({"media":[],"clips":"none"})");
}

void TestProjectFile::notAProject() {
    QFETCH(QByteArray, text);
    bool ok = true;
    const TimelineModel m = loaded(text, &ok);
    QVERIFY(!ok);
    QVERIFY(m.media.isEmpty());
    // Even a refused document leaves one track of each kind.
    QCOMPARE(m.videoTracks.size(), 1);
    QCOMPARE(m.audioTracks.size(), 1);
}

void TestProjectFile::projectWithoutMediaLoads() {
    // A project saved with only settings, tracks and folders opens again.
    TimelineModel saved;
    // Both arrays are written even when they are empty, which is what makes this document count as
    // a project.
    saved.resetForNewProject();
    saved.projectSettings = {3840, 2160, 60.0};
    saved.videoTracks.append({false, true, 0.0, 0.5});
    saved.binFolders = {QStringLiteral("Empty")};
    TimelineModel m;
    QVERIFY(m.fromJson(saved.toJson()));
    QCOMPARE(m.videoTracks.size(), 2);
    QCOMPARE(m.projectSettings.width, 3840);
    QCOMPARE(m.binFolders, saved.binFolders);

    // Clips that name no media still load, unchanged.
    Clip orphan;
    orphan.id = 1;
    orphan.mediaId = 42;
    saved.clips = {orphan};
    // The counter is set by hand to stay above clip id 1. Loading would raise a lower one, and the
    // comparison of the two documents below would then fail.
    saved.nextClipId = 2;
    QVERIFY(m.fromJson(saved.toJson()));
    QCOMPARE(m.clips.size(), 1);
    // The dangling id stays 42 because the media are not renumbered here; after a renumbering such
    // an id becomes -1.
    QCOMPARE(m.clips[0].mediaId, 42);
    QCOMPARE(m.toJson(), saved.toJson());
}

void TestProjectFile::topLevelDefaults() {
    // Keys of the wrong type read as their defaults; unknown keys are ignored.
    const TimelineModel m = loaded(R"({"duration":"12","nextClipId":3.5,"nextLinkId":true,
        "numV":"4","numA":null,"videoTracks":{},"audioTracks":7,"projSettings":[],"media":[],"clips":[],
        "version":3})");
    // The string "12" is not converted, and 3.5 is no integer, so the clip counter falls back to 1
    // as well.
    QCOMPARE(m.duration, 0.0);
    QCOMPARE(m.nextClipId, 1);
    QCOMPARE(m.nextLinkId, 1);
    QCOMPARE(m.videoTracks.size(), 1);
    QCOMPARE(m.audioTracks.size(), 1);
    // A projSettings key of the wrong type resets the settings, unlike an absent key, which keeps
    // them.
    QCOMPARE(m.projectSettings, ProjectSettings{});

    // The stored duration is taken as it is, not recomputed from the clips.
    const TimelineModel stored = loaded(R"({"duration":99.5,"clips":[{"in":1,"dur":2}]})");
    // The only clip ends at 1 + 2 = 3, so a recomputed duration would not be 99.5.
    QCOMPARE(stored.duration, 99.5);

    const TimelineModel written = loaded(QJsonDocument(TimelineModel{}.toJson()).toJson());
    // keys() returns the names sorted, so the list has to be in that order. There is no key for
    // the next media id: it is derived from the media ids on loading.
    const QStringList keys{"audioTracks", "binFolders", "clips", "duration",     "media",      "nextClipId",
                           "nextLinkId",  "numA",       "numV",  "projSettings", "videoTracks"};
    QCOMPARE(TimelineModel{}.toJson().keys(), keys);
    QCOMPARE(written.nextClipId, 1);
}

// The number of tracks is the larger of the stored count and the list length, kept within 1 to
// 1000. A count of 2 with a list of 4 gives 4, and a count that is not a whole number falls back
// to 1.
void TestProjectFile::tracks_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("videoCount");
    QTest::addColumn<int>("audioCount");
    QTest::newRow("count above the list")
        << QByteArray(R"({"numV":3,"videoTracks":[{"muted":true}]})") << 3 << 1;
    QTest::newRow("list above the count")
        << QByteArray(R"({"numV":2,"videoTracks":[{},{},{},{}],"numA":0,"audioTracks":[{},{}]})") << 4 << 2;
    QTest::newRow("zero count, no list") << QByteArray(R"({"numV":0,"numA":0})") << 1 << 1;
    QTest::newRow("negative count") << QByteArray(R"({"numV":-5,"numA":-2147483648})") << 1 << 1;
    QTest::newRow("fractional count") << QByteArray(R"({"numV":2.5,"numA":3})") << 1 << 3;
    QTest::newRow("corrupt huge count is capped")
        << QByteArray(R"({"numV":2147483647,"numA":50000})") << 1000 << 1000;
    // Builds 1500 empty entries with a comma before each but the first, which shows that the cap
    // holds for the list as well as for the count.
    QByteArray many = R"({"numA":1,"audioTracks":[)";
    for (int i = 0; i < 1500; ++i)
        many += i ? ",{}" : "{}";
    many += "]}";
    QTest::newRow("overlong list is capped") << many << 1 << 1000;
}

void TestProjectFile::tracks() {
    QFETCH(QByteArray, text);
    QFETCH(int, videoCount);
    QFETCH(int, audioCount);
    const TimelineModel m = loaded(text);
    QCOMPARE(m.videoTracks.size(), videoCount);
    QCOMPARE(m.audioTracks.size(), audioCount);
}

void TestProjectFile::trackContents() {
    // The second video entry is a number, not an object. It still takes up a track and reads like
    // an empty object, with volume 0 and opacity 1, while the third track exists only through numV
    // and is a fresh one with volume 1.
    const TimelineModel m = loaded(R"({"numV":3,"numA":2,
        "videoTracks":[{"muted":true,"hidden":true,"opacity":0.25,"volume":0.5}, 5],
        "audioTracks":[{"muted":true,"volume":2,"opacity":0.75}]})");
    using T = TimelineModel::TrackState;
    // Video tracks store no volume and audio tracks no opacity: those read as 0.
    QCOMPARE(m.videoTracks,
             (QList<T>{{true, true, 0.0, 0.25}, {false, false, 0.0, 1.0}, {false, false, 1.0, 1.0}}));
    // The stored opacity of 0.75 is ignored for the audio track. The second track comes from the
    // count alone and is fresh.
    QCOMPARE(m.audioTracks, (QList<T>{{true, false, 2.0, 0.0}, {false, false, 1.0, 1.0}}));

    // Writing mirrors the reading: a video track gets opacity but no volume, an audio track volume
    // but no opacity, and both get the hidden flag.
    const QJsonObject written = m.toJson();
    QCOMPARE(written.value("numV").toInt(), 3);
    QCOMPARE(written.value("videoTracks").toArray().at(0).toObject(),
             (QJsonObject{{"muted", true}, {"hidden", true}, {"opacity", 0.25}}));
    QCOMPARE(written.value("audioTracks").toArray().at(0).toObject(),
             (QJsonObject{{"muted", true}, {"hidden", false}, {"volume", 2.0}}));
}

void TestProjectFile::binFolders() {
    // Repeated names are kept, and entries that are not strings become empty names instead of
    // being dropped, so the positions do not shift.
    QCOMPARE(loaded(R"({"binFolders":["Music",3,"Music",null,""]})").binFolders,
             (QStringList{"Music", "", "Music", "", ""}));
    QVERIFY(loaded(R"({"binFolders":"Music"})").binFolders.isEmpty());
}

// Without stored flags the kind follows from the file suffix in any letter case, and an unknown or
// absent suffix means video with sound. Stored hasV and hasA win over the suffix.
void TestProjectFile::mediaKinds_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<bool>("isImage");
    QTest::addColumn<bool>("isGif");
    QTest::addColumn<bool>("hasVideo");
    QTest::addColumn<bool>("hasAudio");
    QTest::addColumn<QString>("name");
    QTest::newRow("PNG in capitals") << "/m/Shot.PNG" << QByteArray() << true << false << true << false
                                     << "Shot.PNG";
    QTest::newRow("jpeg") << "/m/a.jpeg" << QByteArray() << true << false << true << false << "a.jpeg";
    QTest::newRow("gif") << "/m/x.Gif" << QByteArray() << false << true << true << false << "x.Gif";
    QTest::newRow("FLAC in capitals")
        << "/m/song.FLAC" << QByteArray() << false << false << false << true << "song.FLAC";
    QTest::newRow("ogg") << "/m/s.ogg" << QByteArray() << false << false << false << true << "s.ogg";
    QTest::newRow("mkv") << "/m/film.mkv" << QByteArray() << false << false << true << true << "film.mkv";
    QTest::newRow("mkv marked silent")
        << "/m/film.mkv" << QByteArray(R"("hasA":false)") << false << false << true << false << "film.mkv";
    QTest::newRow("stored flags win") << "/m/s.wav" << QByteArray(R"("hasV":true,"hasA":false)") << false
                                      << false << true << false << "s.wav";
    // A flag that is present with the wrong type counts as false; it does not fall back to what
    // the suffix says.
    QTest::newRow("stored flag of another type is false")
        << "/m/film.mp4" << QByteArray(R"("hasV":"yes","hasA":1)") << false << false << false << false
        << "film.mp4";
    QTest::newRow("no folder part") << "clip" << QByteArray() << false << false << true << true << "clip";
    // Colour media are pictures without sound, whatever the stored flag says.
    QTest::newRow("colour media") << QString(colourAddress("#ff102030")) << QByteArray(R"("hasA":true)")
                                  << true << false << true << false << "Solid Color: #ff102030";
}

void TestProjectFile::mediaKinds() {
    QFETCH(QString, path);
    QFETCH(QByteArray, extra);
    // The extra column holds bare members, so the braces are added here; an empty column gives an
    // empty object.
    QJsonObject entry = parse("{" + extra + "}");
    entry.insert("id", 1);
    entry.insert("path", path);
    // Zero is stored explicitly so that a default duration given to pictures on loading would be
    // seen below.
    entry.insert("dur", 0.0);
    TimelineModel m;
    QVERIFY(m.fromJson(QJsonObject{{"media", QJsonArray{entry}}}));
    const MediaSource* s = m.findMedia(1);
    QVERIFY(s);
    QTEST(s->isImage, "isImage");
    QTEST(s->isGif, "isGif");
    QTEST(s->hasVideo, "hasVideo");
    QTEST(s->hasAudio, "hasAudio");
    QTEST(s->name, "name");
    // Loading gives still pictures no default duration, and stores no frame rate.
    QCOMPARE(s->duration, 0.0);
    QCOMPARE(s->fps, 30.0);
}

void TestProjectFile::mediaIds() {
    TimelineModel m = loaded(R"({"media":[{"id":3,"path":"a.mp4"},{"id":7,"path":"b.mp4"}]})");
    QCOMPARE(m.media.keys(), (QList<int>{3, 7}));
    // One above the highest id, 7.
    QCOMPARE(m.nextMediaId, 8);

    // With a repeated id the later entry replaces the earlier one whole: the width of 10 is not
    // carried over to second.mp4.
    m = loaded(R"({"media":[{"id":5,"path":"first.mp4","w":10},{"id":5,"path":"second.mp4"}]})");
    QCOMPARE(m.media.size(), 1);
    QCOMPARE(m.media.first().path, QStringLiteral("second.mp4"));
    QCOMPARE(m.media.first().width, 0);
    QCOMPARE(m.nextMediaId, 6);

    // An entry without an id reads as id 0, and so does the number 12. The number comes later and
    // replaces noid.mp4, which is why the path at 0 is empty. The negative id is kept, and the
    // counter is one above the highest id, 0 + 1.
    m = loaded(R"({"media":[{"path":"noid.mp4"}, 12, {"id":-4,"path":"neg.mp4"}]})");
    QCOMPARE(m.media.keys(), (QList<int>{-4, 0}));
    QCOMPARE(m.media.value(0).path, QString()); // the element that is not an object
    QCOMPARE(m.nextMediaId, 1);
}

// Values are not converted between types: "1" is no id, 1 is no true, and 1.5 is no width. Since
// isText is therefore false, the textProps object is not read either.
void TestProjectFile::mediaEntryOfWrongTypes() {
    const TimelineModel m = loaded(R"({"media":[{"id":"1","path":5,"dur":"x","isText":1,"folder":[],
        "w":1.5,"h":"2","proxy":{},"pReady":"true","textProps":{"text":"t"}}]})");
    QCOMPARE(m.media.size(), 1);
    const MediaSource& s = m.media.first();
    QCOMPARE(s.id, 0);
    QVERIFY(s.path.isEmpty() && s.name.isEmpty() && s.folder.isEmpty() && s.proxyPath.isEmpty());
    QCOMPARE(s.duration, 0.0);
    QVERIFY(!s.isText && !s.proxyReady && !s.isImage && !s.isGif);
    QCOMPARE(s.width, 0);
    QCOMPARE(s.height, 0);
    // An empty path has no suffix, so the general default of video with sound applies.
    QVERIFY(s.hasVideo && s.hasAudio);
    QCOMPARE(s.textProps, TextProperties{});
    QVERIFY(s.isMissing); // nothing exists at an empty path
}

void TestProjectFile::textMedia() {
    TextProperties props;
    props.text = QStringLiteral("Hello");
    props.color = QColor(10, 20, 30, 40);
    const QString address = textAddress(props);
    // The stored flags contradict the kind on purpose: text has a picture and no sound, and
    // loading sets both flags that way.
    QJsonObject entry{{"id", 2},      {"path", address}, {"isText", true},
                      {"hasA", true}, {"hasV", false},   {"textProps", props.toJson()}};
    TimelineModel m;
    QVERIFY(m.fromJson(QJsonObject{{"media", QJsonArray{entry}}}));
    const MediaSource& s = m.media.value(2);
    QCOMPARE(s.textProps, props);
    QVERIFY(s.hasVideo && !s.hasAudio && !s.isImage && !s.isMissing);
    QCOMPARE(s.name, QStringLiteral("Text: Hello..."));
    QCOMPARE(m.toJson().value("media").toArray().at(0).toObject().value("textProps").toObject(),
             props.toJson());

    // The address carries the same properties in compact JSON.
    TextProperties fromAddress;
    fromAddress.fromJson(parse(QByteArray::fromBase64(s.path.mid(15).toLatin1())));
    QCOMPARE(fromAddress, props);

    // A missing object gives the defaults; "textProps" of a non-text entry is neither read nor written.
    entry.remove("textProps");
    QVERIFY(m.fromJson(QJsonObject{{"media", QJsonArray{entry}}}));
    QCOMPARE(m.media.value(2).textProps, TextProperties{});
    // The name is made from the default text, cut after ten characters.
    QCOMPARE(m.media.value(2).name, QStringLiteral("Text: Sample Tex..."));
    QVERIFY(m.fromJson(QJsonObject{
        {"media", QJsonArray{QJsonObject{{"id", 1}, {"path", "/a.mp4"}, {"textProps", props.toJson()}}}}}));
    QCOMPARE(m.media.value(1).textProps, TextProperties{});
    QVERIFY(!m.toJson().value("media").toArray().at(0).toObject().contains("textProps"));
}

// Loading names its media by rules of its own, which differ from those of GeneratedMediaNames: the
// text is cut after 10 units instead of 15, the dots are added even when nothing was cut, and line
// breaks are kept.
void TestProjectFile::generatedMediaNames_data() {
    QTest::addColumn<QJsonObject>("entry");
    QTest::addColumn<QString>("name");
    // The text is stored twice, in the address and in textProps. The expected names hold the text
    // of both, so these rows do not tell which one is used.
    auto text = [](const QString& t) {
        TextProperties p;
        p.text = t;
        return QJsonObject{{"isText", true}, {"path", textAddress(p)}, {"textProps", p.toJson()}};
    };
    auto colour = [](const char* argb) { return QJsonObject{{"path", QString(colourAddress(argb))}}; };
    QTest::newRow("five characters") << text("Hi yo") << "Text: Hi yo...";
    QTest::newRow("ten characters") << text("0123456789") << "Text: 0123456789...";
    QTest::newRow("twelve characters") << text("0123456789AB") << "Text: 0123456789...";
    QTest::newRow("line breaks stay") << text("a\nb") << "Text: a\nb...";
    QTest::newRow("empty text") << text("") << "Text: ...";
    // Nine units, then an emoji whose pair would be cut after its first half.
    QTest::newRow("pair across the cut")
        << text(QStringLiteral("123456789\U0001F600 more")) << QStringLiteral("Text: 123456789...");
    // Eight digits and the two halves of the emoji make exactly ten units, so the pair survives
    // whole.
    QTest::newRow("pair before the cut")
        << text(QStringLiteral("12345678\U0001F600 more")) << QStringLiteral("Text: 12345678\U0001F600...");
    // Only the address with all digits zero gets this name. The next row has alpha 0 too but keeps
    // its hex text, unlike in colorMediaName.
    QTest::newRow("transparent object") << colour("#00000000") << "Transparent Object";
    QTest::newRow("transparent red") << colour("#00ff0000") << "Solid Color: #00ff0000";
    QTest::newRow("opaque black") << colour("#ff000000") << "Solid Color: #ff000000";
    // The text after the prefix is copied into the name as it stands, with neither a change of
    // case nor a check.
    QTest::newRow("capital digits kept") << colour("#FFABCDEF") << "Solid Color: #FFABCDEF";
    QTest::newRow("garbage colour text") << colour("zz") << "Solid Color: zz";
}

void TestProjectFile::generatedMediaNames() {
    QFETCH(QJsonObject, entry);
    entry.insert("id", 1);
    TimelineModel m;
    QVERIFY(m.fromJson(QJsonObject{{"media", QJsonArray{entry}}}));
    QTEST(m.media.value(1).name, "name");
    // Generated media have no file behind them, so the check for missing files must leave them
    // alone.
    QVERIFY(!m.media.value(1).isMissing);
    QVERIFY(m.media.value(1).hasVideo);
    QVERIFY(!m.media.value(1).hasAudio);
}

using Ids = QList<int>;

// Ids are given in file order; the expected ids follow the same order.
void TestProjectFile::clipIds_data() {
    // The counter is first raised above the highest stored id, then ids are handed out in file
    // order. A clip gets a new id if it has -1 or repeats an id seen before; an absent id reads as
    // 0, which is an id like any other.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Ids>("ids");
    QTest::addColumn<int>("nextClipId");
    QTest::newRow("-1 takes the next id")
        << QByteArray(R"({"nextClipId":12,"clips":[{"id":-1}]})") << Ids{12} << 13;
    QTest::newRow("ids kept as stored")
        << QByteArray(R"({"nextClipId":9,"clips":[{"id":4},{"id":2}]})") << Ids{4, 2} << 9;
    QTest::newRow("one clip without id keeps 0") << QByteArray(R"({"clips":[{}]})") << Ids{0} << 1;
    // The counter of 2 is raised to 6 because of id 5; the -1 clip takes 6, which leaves 7.
    QTest::newRow("counter below an id in use")
        << QByteArray(R"({"nextClipId":2,"clips":[{"id":5},{"id":-1}]})") << Ids{5, 6} << 7;
    // The first clip with id 3 keeps it. The two repeats take 10 and 11, so the counter ends at
    // 12.
    QTest::newRow("repeated id gets a fresh one")
        << QByteArray(R"({"nextClipId":10,"clips":[{"id":3},{"id":3},{"id":4},{"id":3}]})")
        << Ids{3, 10, 4, 11} << 12;
    // The first clip keeps 0, and the others that read as 0 are repeats and take 5 and 6.
    QTest::newRow("several clips without id")
        << QByteArray(R"({"nextClipId":5,"clips":[{},{},{"id":1},{}]})") << Ids{0, 5, 1, 6} << 7;
    // Handing out 3 right away would clash with the second clip. All stored ids are looked at
    // first, so the counter is already at 4.
    QTest::newRow("-1 never collides with a later id")
        << QByteArray(R"({"nextClipId":3,"clips":[{"id":-1},{"id":3}]})") << Ids{4, 3} << 5;
    QTest::newRow("counter not positive")
        << QByteArray(R"({"nextClipId":-7,"clips":[{"id":-1},{"id":-1}]})") << Ids{1, 2} << 3;
    // Nothing lies above the largest int, so all clips are numbered from 1 in file order,
    // including the one with id 5 that had no conflict.
    QTest::newRow("no id left above: renumbered")
        << QByteArray(R"({"clips":[{"id":2147483647},{"id":5},{"id":-1}]})") << Ids{1, 2, 3} << 4;
    // Here the counter itself leaves no room for two new ids, with the same outcome.
    QTest::newRow("counter at the end of the range")
        << QByteArray(R"({"nextClipId":2147483647,"clips":[{"id":-1},{"id":-1}]})") << Ids{1, 2} << 3;
}

void TestProjectFile::clipIds() {
    QFETCH(QByteArray, text);
    QFETCH(Ids, ids);
    QFETCH(int, nextClipId);
    // Distinct starts in file order keep the sorted list in file order.
    QJsonObject document = parse(text);
    QJsonArray clips = document.value("clips").toArray();
    for (int i = 0; i < clips.size(); ++i) {
        QJsonObject c = clips[i].toObject();
        c.insert("in", i);
        // The object taken out of the array is a copy, so it has to be put back for the new start
        // to count.
        clips[i] = c;
    }
    document.insert("clips", clips);
    TimelineModel m;
    // The result is not checked: a document with clips but no media is refused, and the ids are
    // repaired all the same.
    m.fromJson(document);
    Ids got;
    for (const Clip& c : m.clips)
        got.append(c.id);
    QCOMPARE(got, ids);
    QCOMPARE(m.nextClipId, nextClipId);
}

// A link id names a group, so repeats are wanted here and 0 means no link. Only the counter is
// repaired, unless it has no room left.
void TestProjectFile::linkIds_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Ids>("links");
    QTest::addColumn<int>("nextLinkId");
    QTest::newRow("kept as stored") << QByteArray(R"({"nextLinkId":4,"clips":[{"lid":3},{"lid":3},{}]})")
                                    << Ids{3, 3, 0} << 4;
    QTest::newRow("counter below a group in use")
        << QByteArray(R"({"nextLinkId":1,"clips":[{"lid":6},{"lid":2}]})") << Ids{6, 2} << 7;
    QTest::newRow("counter not positive") << QByteArray(R"({"nextLinkId":0,"clips":[{}]})") << Ids{0} << 1;
    // Groups are renumbered in the order they first appear: 2147483647 becomes 1 for both of its
    // clips, 9 becomes 2, and 0 stays 0. The counter follows at 3.
    QTest::newRow("no group left above: renumbered")
        << QByteArray(R"({"clips":[{"lid":2147483647},{"lid":9},{"lid":2147483647},{}]})") << Ids{1, 2, 1, 0}
        << 3;
}

void TestProjectFile::linkIds() {
    QFETCH(QByteArray, text);
    QFETCH(Ids, links);
    QFETCH(int, nextLinkId);
    QJsonObject document = parse(text);
    QJsonArray clips = document.value("clips").toArray();
    for (int i = 0; i < clips.size(); ++i) {
        QJsonObject c = clips[i].toObject();
        c.insert("in", i);
        // Distinct clip ids keep the repair of clip ids out of this test.
        c.insert("id", i + 1);
        clips[i] = c;
    }
    document.insert("clips", clips);
    TimelineModel m;
    m.fromJson(document);
    Ids got;
    for (const Clip& c : m.clips)
        got.append(c.linkId);
    QCOMPARE(got, links);
    QCOMPARE(m.nextLinkId, nextLinkId);
}

void TestProjectFile::mediaIdsAtTheEndOfTheRange() {
    // No id is left for the next import: the media are renumbered and the
    // clips and image parameters follow them.
    const TimelineModel m =
        loaded(R"({"media":[{"id":2147483647,"path":"/last.png"},{"id":4,"path":"/a.mp4"}],
        "clips":[{"id":1,"mid":2147483647,"effects":[{"type":3,"iP":{"img":2147483647,"none":-1}}]},
                 {"id":2,"mid":4,"in":1},{"id":3,"mid":77,"in":2}]})");
    // New ids are given in ascending order of the old ones, not in file order: 4 becomes 1 and
    // 2147483647 becomes 2.
    QCOMPARE(m.media.keys(), (QList<int>{1, 2}));
    QCOMPARE(m.media.value(1).path, QStringLiteral("/a.mp4"));
    QCOMPARE(m.media.value(2).path, QStringLiteral("/last.png"));
    QCOMPARE(m.media.value(2).id, 2);
    QCOMPARE(m.nextMediaId, 3);
    QCOMPARE(m.clips[0].mediaId, 2);
    // The image parameter follows its picture from 2147483647 to 2, while -1 refers to no entry
    // and stays.
    QCOMPARE(m.clips[0].effects[0].imageParams, (QMap<QString, int>{{"img", 2}, {"none", -1}}));
    QCOMPARE(m.clips[1].mediaId, 1);
    QCOMPARE(m.clips[2].mediaId, -1); // named no entry before either
}

void TestProjectFile::clipsSortedAfterLoading() {
    // The starts -1, 2.5 and 5 give the order 2, 3, 1; a negative start is neither clamped nor
    // refused.
    const TimelineModel m = loaded(R"({"clips":[{"id":1,"in":5},{"id":2,"in":-1},{"id":3,"in":2.5}]})");
    QCOMPARE(m.clips.size(), 3);
    QCOMPARE(m.clips[0].id, 2);
    QCOMPARE(m.clips[1].id, 3);
    QCOMPARE(m.clips[2].id, 1);
}

void TestProjectFile::projectSettings() {
    TimelineModel m;
    m.projectSettings = {1280, 720, 24.0};
    m.fromJson(parse(R"({"media":[],"clips":[]})"));
    QCOMPARE(m.projectSettings, (ProjectSettings{1280, 720, 24.0}));
    // Once the object is present, a bad member falls back to its default and not to the model's
    // earlier value: the height becomes 1080, not 720.
    m.fromJson(parse(R"({"projSettings":{"w":640,"h":"480","fps":29.97}})"));
    QCOMPARE(m.projectSettings, (ProjectSettings{640, 1080, 29.97}));
    m.fromJson(parse(R"({"projSettings":"4k"})"));
    QCOMPARE(m.projectSettings, ProjectSettings{});
    // Built as an object because JSON text has no way to write infinity.
    m.fromJson(QJsonObject{{"projSettings", QJsonObject{{"fps", std::numeric_limits<double>::infinity()}}}});
    QCOMPARE(m.projectSettings.fps, 30.0);
}

// A project that uses every kind of media and every kind of record.
TimelineModel TestProjectFile::richProject(const QString& folder) const {
    TimelineModel m;
    m.resetForNewProject();
    m.projectSettings = {1280, 720, 25.0};
    m.videoTracks.append({false, true, 0.0, 0.5});
    // Volume of a video track and opacity of an audio track are not stored and read back as 0.
    // They are 0 here as well, so that the track lists can be compared directly after a round
    // trip.
    m.audioTracks[0] = {true, false, 0.8, 0.0};
    m.videoTracks[0].volume = 0.0;
    m.audioTracks.append({false, false, 1.5, 0.0});
    m.binFolders = {QStringLiteral("Footage"), QStringLiteral("Sound")};

    // Media get ids in the order of these calls: the video 1, the sound 2, the still 3, then text
    // 4, transparent 5 and red 6. The round-trip test expects the overlay parameter to be 3.
    const int video = m.addMedia(folder + "/code.mp4", 4.0);
    const int sound = m.addMedia(folder + "/tone.wav", 2.0);
    const int still = m.addMedia(folder + "/still.png", 0.0);
    m.media[video].folder = QStringLiteral("Footage");
    m.media[video].width = 320;
    m.media[video].height = 64;
    m.media[video].proxyPath = QStringLiteral("/tmp/quillet_proxy_1_5.mov");
    m.media[video].proxyReady = true;
    m.media[sound].folder = QStringLiteral("Sound");
    m.media[still].width = 1001;
    m.media[still].height = 667;

    TextProperties title;
    title.text = QStringLiteral("Opening title, long");
    title.words = {{QStringLiteral("Opening"), 0.0, 0.5}, {QStringLiteral("title"), 0.5, 1.25}};
    title.useHighlight = true;
    const int text = m.addMedia(textAddress(title), 5.0);
    m.media[text].isText = true;
    m.media[text].textProps = title;
    // Flags and names of generated media are set to what loading derives for them, since the
    // round-trip test compares them. The name holds the first ten characters, Opening ti.
    m.media[text].hasAudio = false;
    m.media[text].name = QStringLiteral("Text: Opening ti...");
    const int transparent = m.addMedia(QString(colourAddress("#00000000")), 5.0);
    const int red = m.addMedia(QString(colourAddress("#ffff0000")), 5.0);
    for (int id : {transparent, red}) {
        m.media[id].isImage = true;
        m.media[id].hasAudio = false;
    }
    m.media[transparent].name = QStringLiteral("Transparent Object");
    m.media[red].name = QStringLiteral("Solid Color: #ffff0000");

    // Captures the model by reference to advance its counter, so the clips get ids 1 to 7 in the
    // order of the calls. Tests look them up by those ids.
    auto clipOf = [&m](int mediaId, ClipType type, double start, double length) {
        Clip c;
        c.id = m.nextClipId++;
        c.mediaId = mediaId;
        c.type = type;
        c.start = start;
        c.duration = length;
        return c;
    };
    Clip picture = clipOf(video, ClipType::Video, 0.0, 4.0);
    // The counter is read here without being advanced; the audio clip below takes the same value
    // and advances it, which puts both in one link group.
    picture.linkId = m.nextLinkId;
    picture.posX.keyframed = true;
    // A third cannot be written exactly as a key with six decimals, so these times come back
    // changed. That makes this clip unfit for a comparison as a whole.
    picture.posX.keys = {{1.0 / 3.0, 100.0}, {2.0 / 3.0, -50.5}};
    picture.opacity.keys = {{0.0, 0.0}, {1.0, 1.0}};
    ClipMask mask;
    mask.type = ClipMask::Ellipse;
    mask.feather.base = 12.0;
    mask.centerX.keyframed = true;
    mask.centerX.keys = {{0.5, 10.0}};
    picture.masks = {mask};
    ClipEffect shader;
    shader.type = EffectType::CustomShader;
    shader.shaderPath = QStringLiteral("/effects/glow.frag");
    shader.customParams.insert(QStringLiteral("strength"), AnimatableProperty(0.75));
    // operator[] creates the parameter with its default base, and only the keys are set.
    shader.customParams[QStringLiteral("radius")].keys = {{1.0 / 3.0, 4.0}};
    shader.imageParams.insert(QStringLiteral("overlay"), still);
    picture.effects = {shader};
    picture.inTransition = {ClipTransition::Crossfade, QString(), 0.5};

    Clip level = clipOf(video, ClipType::Audio, 0.0, 4.0);
    level.linkId = m.nextLinkId++;
    level.start = 0.0;
    ClipEffect plugin;
    plugin.type = EffectType::Vst3Plugin;
    plugin.vst3Path = QStringLiteral("/vst3/Gain.vst3");
    // 37 is odd, so i * 37 modulo 256 runs through all 256 byte values twice, zero included. Bytes
    // lost or altered by treating the state as text would show.
    for (int i = 0; i < 512; ++i)
        plugin.vst3State.append(char((i * 37) & 0xff));
    plugin.customParams.insert(QStringLiteral("VST_0_Gain"), AnimatableProperty(0.5));
    level.effects = {plugin};

    Clip tone = clipOf(sound, ClipType::Audio, 4.5, 2.0);
    tone.track = 1;
    tone.fadeIn = 0.25;
    Clip photo = clipOf(still, ClipType::Video, 5.0, 5.0);
    photo.isImage = true;
    photo.track = 1;
    Clip titleClip = clipOf(text, ClipType::Video, 6.0, 3.0);
    Clip matte = clipOf(transparent, ClipType::Video, 7.0, 1.0);
    matte.tracker.enabled = true;
    matte.tracker.offsetX.keys = {{0.1, 3.0}};
    Clip solid = clipOf(red, ClipType::Video, 8.0, 1.0);
    // A negative speed checks that the sign survives.
    solid.speed = -1.5;
    // The first two clips both start at 0, a tie that the sort by start leaves open; see
    // inIdOrder.
    m.clips = {picture, level, tone, photo, titleClip, matte, solid};
    m.finishEdit();
    return m;
}

static void copyFixtureMedia(const QString& folder) {
    for (const char* name : {"code.mp4", "tone.wav", "still.png"}) {
        const QString target = folder + "/" + name;
        // QFile::copy does not overwrite, so a file left under the name has to go first.
        QFile::remove(target);
        QVERIFY2(QFile::copy(TestSupport::mediaPath(QLatin1String(name)), target), name);
    }
}

// A file written by older versions: every transform layout, keys of the
// wrong type, repeated and missing clip ids, a counter below the ids in use.
void TestProjectFile::fileOfAnOlderVersion() {
    TimelineModel m;
    QVERIFY(
        m.fromJson(readProjectFile(TestSupport::sourcePath("tests/fixtures/projects/older_layouts.vlproj"))));
    QCOMPARE(m.duration, 9.0);
    QCOMPARE(m.videoTracks, (QList<TimelineModel::TrackState>{{false, true, 0.0, 1.0}, {}}));
    QCOMPARE(m.audioTracks.size(), 1);
    QCOMPARE(m.binFolders, QStringList{"Old stuff"});

    QCOMPARE(m.media.keys(), (QList<int>{1, 2, 4}));
    // The highest media id is 4.
    QCOMPARE(m.nextMediaId, 5);
    const MediaSource& film = m.media[1];
    QCOMPARE(film.name, QStringLiteral("holiday.MOV"));
    QVERIFY(film.hasVideo && film.hasAudio && film.isMissing);
    QCOMPARE(film.width, 1920);
    QCOMPARE(m.media[2].name, QStringLiteral("Transparent Object"));
    QVERIFY(m.media[2].isImage && !m.media[2].isMissing);
    const MediaSource& title = m.media[4];
    QCOMPARE(title.name, QString::fromUtf8("Text: Café time..."));
    QCOMPARE(title.textProps.size, 40);
    QCOMPARE(title.textProps.color, QColor(0x33, 0x66, 0x99));
    QCOMPARE(title.textProps.words,
             (QList<WordTiming>{{QString::fromUtf8("Café"), 0.0, 0.5}, {QString(), 0.0, 0.0}}));

    Ids ids;
    for (const Clip& c : m.clips)
        ids.append(c.id);
    // One clip ends up with id 0, the value an absent id reads as, and the counter is one above
    // the highest id, 6.
    QCOMPARE(ids, (Ids{1, 2, 3, 0, 4, 5, 6}));
    QCOMPARE(m.nextClipId, 7);
    QCOMPARE(m.nextLinkId, 5);

    // The clips are picked by position in the sorted list, which matches the ids just checked:
    // position 2 is clip 3, and positions 5 and 6 are clips 5 and 6.
    const Clip& flipped = m.clips[0];
    QCOMPARE(flipped.scaleX.base, -1.0);
    QCOMPARE(flipped.rotation.base, 0.0);
    QCOMPARE(flipped.opacity.base, 1.0);
    const Clip& plain = m.clips[1];
    QCOMPARE(plain.type, ClipType::Audio);
    QCOMPARE(plain.speed, 2.0);
    QCOMPARE(plain.scaleX.base, 1.5);
    QCOMPARE(plain.posX.base, 100.0);
    QCOMPARE(plain.opacity.base, 1.0);
    const Clip& current = m.clips[2];
    QVERIFY(current.scaleX.isAnimated());
    QCOMPARE(current.scaleX.keys, (QMap<double, double>{{0.5, 2.5}, {1.0, 3.0}}));
    QCOMPARE(current.autoScale, AnimatableProperty(1.0));
    QCOMPARE(current.masks.size(), 2);
    QCOMPARE(current.masks[0], ClipMask{});
    QCOMPARE(current.masks[1].width.base, 50.0);
    QCOMPARE(current.effects.size(), 2);
    QCOMPARE(current.effects[0].type, 7);
    QCOMPARE(current.effects[0].shaderPath, QStringLiteral("/old/fx.glsl"));
    QCOMPARE(current.effects[1], ClipEffect{});
    QCOMPARE(m.clips[5].scaleX.base, 1.0);
    QCOMPARE(m.clips[5].rotation.base, 0.0);
    QCOMPARE(m.clips[6].interpolation, TimeInterpolation::NearestFrame);
    QVERIFY(!m.clips[6].isImage);

    // Saved again it is in the current layout, and stays as it is from then on.
    const QJsonObject written = m.toJson();
    TimelineModel again;
    QVERIFY(again.fromJson(written));
    QCOMPARE(again.toJson(), written);
    // Equal documents would not reveal a clip field that is never written, so the clips are
    // compared directly as well.
    QCOMPARE(again.clips, m.clips);
}

// Clips with equal starts may change places in the sort; compare in id order.
static QJsonObject inIdOrder(QJsonObject document) {
    QJsonArray clips = document.value("clips").toArray();
    QList<QJsonValue> list(clips.begin(), clips.end());
    // The ids are distinct in the documents compared here, so this order has no ties. The array is
    // rebuilt from the list and replaces the old one in the by-value copy.
    std::sort(list.begin(), list.end(),
              [](const QJsonValue& a, const QJsonValue& b) { return a["id"].toInt() < b["id"].toInt(); });
    QJsonArray sorted;
    for (const QJsonValue& v : list)
        sorted.append(v);
    document.insert("clips", sorted);
    return document;
}

// The file is written without QJsonObjects: it must still be the document's
// indented text as QJsonDocument writes it, every record kind included.
void TestProjectFile::savedTextIsTheIndentedLayoutOfTheDocument() {
    TimelineModel model = richProject(m_dir.path());
    // Adds number sizes that are easy to print differently: a large key, a large value, a negative
    // key and a small fraction.
    model.clips[0].posX.keys.insert(1e7, 1e20);
    model.clips[0].posX.keys.insert(-0.25, 1e-5);
    // Quotes and a letter outside ASCII in a parameter name, then a tab and a surrogate pair in a
    // folder name, test the escaping of keys and of values.
    model.clips[0].effects[0].customParams.insert(QString::fromUtf16(u"gl\u00f6w \"x\""), AnimatableProperty(0.1));
    model.binFolders.append(QString::fromUtf16(u"Tab\there \U0001F600"));
    const QByteArray written = JsonTextWriter::documentOf(model);
    // toJson and the text writer describe the same document in two separate ways. A field added to
    // one and not to the other fails here, provided richProject gives it a place.
    QCOMPARE(written, QJsonDocument(model.toJson()).toJson(QJsonDocument::Indented));
    TimelineModel again;
    QVERIFY(again.fromJson(parse(written)));
    // Loading may not change anything that a second save would write differently.
    QCOMPARE(JsonTextWriter::documentOf(again), written);
}

void TestProjectFile::roundTripThroughFiles() {
    QVERIFY(m_dir.isValid());
    const QString folder = m_dir.filePath("roundtrip");
    QVERIFY(QDir().mkpath(folder));
    // The media files have to exist before loading, or the missing flags checked below would be
    // set.
    copyFixtureMedia(folder);
    const TimelineModel original = richProject(folder);
    const QString file = folder + "/project.vlproj";
    QVERIFY(saveProject(original, file));

    const QJsonObject document = readProjectFile(file);
    QCOMPARE(document.value("clips").toArray().size(), 7);
    TimelineModel loadedModel;
    QVERIFY(loadedModel.fromJson(document));
    // The file was written from the original, so this proves that loading and writing again
    // neither loses nor adds a key.
    QCOMPARE(inIdOrder(loadedModel.toJson()), inIdOrder(document));
    QVERIFY(saveProject(loadedModel, folder + "/again.vlproj"));
    QCOMPARE(inIdOrder(readProjectFile(folder + "/again.vlproj")), inIdOrder(document));

    // What is stored comes back; what is derived is derived again.
    QCOMPARE(loadedModel.media.size(), 6);
    for (const MediaSource& s : std::as_const(loadedModel.media)) {
        const MediaSource& before = original.media.value(s.id);
        QCOMPARE(s.path, before.path);
        QCOMPARE(s.name, before.name);
        QCOMPARE(s.isImage, before.isImage);
        QCOMPARE(s.hasVideo, before.hasVideo);
        QCOMPARE(s.hasAudio, before.hasAudio);
        QCOMPARE(s.folder, before.folder);
        QCOMPARE(s.textProps, before.textProps);
        QVERIFY2(!s.isMissing, qPrintable(s.path));
    }
    // This counter is not in the file; it matches because the last id handed out is also the
    // highest.
    QCOMPARE(loadedModel.nextMediaId, original.nextMediaId);
    QCOMPARE(loadedModel.videoTracks, original.videoTracks);
    QCOMPARE(loadedModel.audioTracks, original.audioTracks);
    QCOMPARE(loadedModel.projectSettings, original.projectSettings);
    QCOMPARE(loadedModel.nextClipId, original.nextClipId);
    QCOMPARE(loadedModel.nextLinkId, original.nextLinkId);
    QCOMPARE(loadedModel.duration, original.duration);

    const Clip* picture = loadedModel.findClip(1);
    QVERIFY(picture);
    // Key times are stored with six decimals, so 1/3 comes back as 0.333333 and 2/3 as 0.666667.
    QCOMPARE(picture->posX.keys, (QMap<double, double>{{0.333333, 100.0}, {0.666667, -50.5}}));
    QCOMPARE(picture->masks, original.findClip(1)->masks);
    QCOMPARE(picture->effects[0].customParams.value("radius").keys, (QMap<double, double>{{0.333333, 4.0}}));
    QCOMPARE(picture->effects[0].customParams.value("strength"), AnimatableProperty(0.75));
    QCOMPARE(picture->effects[0].imageParams.value("overlay"), 3);
    const Clip* level = loadedModel.findClip(2);
    QVERIFY(level);
    QCOMPARE(level->effects[0].vst3State, original.findClip(2)->effects[0].vst3State);
    // Starts at 2 because clip 1 holds the rounded key times and cannot equal its original; its
    // parts are compared one by one above.
    for (int id = 2; id <= 7; ++id) {
        const Clip* c = loadedModel.findClip(id);
        QVERIFY(c);
        QCOMPARE(*c, *original.findClip(id));
    }
}

void TestProjectFile::deletedMediaFileIsMarkedMissing() {
    const QString folder = m_dir.filePath("missing");
    QVERIFY(QDir().mkpath(folder));
    copyFixtureMedia(folder);
    TimelineModel original = richProject(folder);
    // An address that names no file must not be reported as missing, even if it is neither text
    // nor colour.
    original.addMedia(QStringLiteral("quillet://visualizer/bars"), 5.0);
    const QString file = folder + "/project.vlproj";
    QVERIFY(saveProject(original, file));
    // Deleted only after saving, so the flag has to come from a check made while loading.
    QVERIFY(QFile::remove(folder + "/tone.wav"));

    TimelineModel m;
    QVERIFY(m.fromJson(readProjectFile(file)));
    QStringList missing;
    for (const MediaSource& s : std::as_const(m.media)) {
        if (s.isMissing)
            missing.append(s.path);
    }
    QCOMPARE(missing, QStringList{folder + "/tone.wav"});
    // The missing entry stays in the table with its clips.
    QCOMPARE(m.clips.size(), original.clips.size());
}

// Every number of a loaded model is finite, ids are unique and below their
// counters, the track lists are bounded, and what it writes reads back.
static void checkLoadedModel(const TimelineModel& m) {
    // A failing QVERIFY returns from this helper only, so the caller has to ask whether the test
    // has failed. An empty list is wrong too: one track of each kind is the minimum.
    QVERIFY(!m.videoTracks.isEmpty() && m.videoTracks.size() <= 1000);
    QVERIFY(!m.audioTracks.isEmpty() && m.audioTracks.size() <= 1000);
    QVERIFY(std::isfinite(m.duration) && std::isfinite(m.projectSettings.fps));
    QSet<int> ids;
    for (const Clip& c : m.clips) {
        // -1 asks for a new id and may not survive loading.
        QVERIFY(c.id != -1);
        QVERIFY(!ids.contains(c.id));
        ids.insert(c.id);
        QVERIFY(c.id < m.nextClipId);
        // Holds for unlinked clips as well, since their link id is 0 and the counter is at least
        // 1.
        QVERIFY(c.linkId < m.nextLinkId);
        for (double v : {c.start, c.sourceIn, c.duration, c.speed, c.fadeIn, c.fadeOut})
            QVERIFY(std::isfinite(v));
        bool finite = true;
        // The lambda gathers one flag because a QVERIFY inside it would leave only the lambda and
        // not the helper.
        c.forEachAnimatable([&finite](const AnimatableProperty& p) {
            finite = finite && std::isfinite(p.base);
            for (auto it = p.keys.cbegin(); it != p.keys.cend(); ++it)
                finite = finite && std::isfinite(it.key()) && std::isfinite(it.value());
        });
        QVERIFY(finite);
    }
    QVERIFY(m.nextClipId >= 1 && m.nextLinkId >= 1 && m.nextMediaId >= 1);
    for (auto it = m.media.cbegin(); it != m.media.cend(); ++it) {
        // An entry is stored under its own id, so key and id must agree after any renumbering.
        QCOMPARE(it.value().id, it.key());
        QVERIFY(it.key() < m.nextMediaId);
        QVERIFY(std::isfinite(it.value().duration));
    }
    for (int i = 1; i < m.clips.size(); ++i)
        QVERIFY(m.clips[i - 1].start <= m.clips[i].start);

    const QByteArray written = QJsonDocument(m.toJson()).toJson();
    // Qt writes a number that is not finite as null, so the word would betray one in any field,
    // including those not checked above.
    QVERIFY(!written.contains("null"));
    TimelineModel again;
    // Whatever the damaged input was, the document written from it has both arrays and has to be
    // accepted.
    QVERIFY(again.fromJson(parse(written)));
    QCOMPARE(again.clips.size(), m.clips.size());
    QCOMPARE(again.media.keys(), m.media.keys());
    QCOMPARE(again.nextClipId, m.nextClipId);
}

static QJsonValue hostileValue(QRandomGenerator& random) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The pool aims at edges of the reader: integers at and just past the int range, doubles that
    // are not finite, values of each wrong type, and objects whose keys are no number or overflow
    // when read as one.
    const QJsonValue pool[] = {QJsonValue(),
                               true,
                               false,
                               0,
                               -1,
                               INT_MAX,
                               INT_MIN,
                               2147483648.0,
                               1e308,
                               -1e308,
                               0.5,
                               nan,
                               inf,
                               -inf,
                               QString(),
                               QStringLiteral("quillet://color/#zz"),
                               QStringLiteral("\U0001F600"),
                               QJsonArray{},
                               QJsonArray{1, "a", QJsonObject{}},
                               QJsonObject{},
                               QJsonObject{{"nan", 1}, {"1e999", 2}, {"-0.5", nan}}};
    // bounded() excludes its upper limit, so each index lies inside the pool.
    return pool[random.bounded(int(std::size(pool)))];
}

// Replaces, removes or keeps each value of the tree at random.
static QJsonValue mutated(const QJsonValue& v, QRandomGenerator& random, int oneIn) {
    // Each value, the root included, is replaced with a chance of one in oneIn. A replacement is
    // returned at once and not walked further.
    if (random.bounded(oneIn) == 0)
        return hostileValue(random);
    if (v.isObject()) {
        QJsonObject o = v.toObject();
        // keys() returns a list of its own, so the object can be changed inside the loop. Removal
        // is four times rarer than replacement.
        for (const QString& key : o.keys()) {
            if (random.bounded(oneIn * 4) == 0)
                o.remove(key);
            else
                o.insert(key, mutated(o.value(key), random, oneIn));
        }
        return o;
    }
    if (v.isArray()) {
        QJsonArray a = v.toArray();
        for (int i = 0; i < a.size(); ++i)
            a[i] = mutated(a[i], random, oneIn);
        return a;
    }
    return v;
}

void TestProjectFile::damagedFilesNeverCrashTheReader() {
    const QString folder = m_dir.filePath("fuzz");
    QVERIFY(QDir().mkpath(folder));
    const TimelineModel original = richProject(folder);
    const QJsonObject document = original.toJson();
    const QByteArray text = QJsonDocument(document).toJson();
    // The fixed seed makes each run draw the same sequence, so a reported round number can be
    // reproduced.
    QRandomGenerator random(20261221);
    const char edits[] = "0123456789-+.eE\"{}[],: tfnul\\";

    // Rounds 0 to 149 cut the text short, 150 to 299 change a few bytes, and 300 to 599 replace
    // values in the parsed tree.
    for (int round = 0; round < 600; ++round) {
        QJsonObject input;
        if (round < 150) {
            // A cut text no longer parses unless just the final line feed is gone, so nearly all
            // of these rounds load an empty object.
            input = parse(text.left(random.bounded(int(text.size()))));
        } else if (round < 300) {
            QByteArray edited = text;
            // Makes one to four edits. Two out of three put in a character that means something in
            // JSON, the third any byte; sizeof less 1 leaves out the terminating zero.
            for (int n = 1 + random.bounded(4); n > 0; --n) {
                const int at = random.bounded(int(edited.size()));
                edited[at] = random.bounded(3) ? edits[random.bounded(int(sizeof(edits) - 1))]
                                               : char(random.bounded(256));
            }
            input = parse(edited);
        } else {
            // The divisor runs from 3 to 22: round 300 replaces about one value in three, round
            // 319 one in 22. If the root itself is replaced by something that is no object,
            // toObject gives an empty one.
            input = mutated(document, random, 3 + round % 20).toObject();
        }
        TimelineModel m;
        // The result is ignored on purpose, since a refused document must leave a consistent model
        // too.
        m.fromJson(input);
        checkLoadedModel(m);
        // Stops at the first bad round and names it.
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("round %1").arg(round)));
    }
}

QTEST_GUILESS_MAIN(TestProjectFile)
#include "tst_projectfile.moc"
