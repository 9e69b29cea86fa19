/*
 * Checks how clips and the records inside them (keyframable values, transitions, tracker, masks,
 * effects) are written to JSON and read back. Readers are mostly called on objects already changed
 * from their defaults, so a field that reading leaves untouched shows up as a difference. The
 * cases move from single values through the records to whole clips, with missing members, members
 * of the wrong JSON type and non-finite numbers at these levels. Small helpers build the input:
 * parse() from text, wrongTyped() by swapping types and busyClip() with non-default fields. The
 * tests share no state, so their order does not matter.
 */
#include "model/Clip.h"

#include <QtTest>

#include <array>
#include <cmath>
#include <limits>

// The clip object of the project file and the records inside it.
class TestClipJson : public QObject {
    Q_OBJECT

private slots:
    void keyframableFromEmptyObject();
    void keyNames_data();
    void keyNames();
    void keysReadInTimeOrder();
    void keysCloserThanAMicrosecondShareOneName();
    void unkeyframedValueKeepsItsKeys();
    void oddKeyMembers();
    void nonFiniteKeysAreDropped();

    void recordsFromEmptyObjects();
    void wrongTypesEverywhere();
    void effectStateBlob();
    void effectOfUnknownTypeKeptAsRead();
    void effectParameters();

    void clipDefaults();
    void transformLayouts_data();
    void transformLayouts();
    void subObjectsOfTheWrongType();
    void clipNotSelectedAfterReading();
    void clipRoundTripKeepsEveryField();
    void nonFiniteClipNumbers();
};

using Keys = QMap<double, double>;

// The text must hold a JSON object. Q_ASSERT checks this only in builds with assertions on;
// elsewhere broken text would give an empty object, and a test would quietly see defaults instead
// of its input.
static QJsonObject parse(const char* text) {
    const QJsonDocument d = QJsonDocument::fromJson(text);
    Q_ASSERT(d.isObject());
    return d.object();
}

static AnimatableProperty readValue(const QJsonObject& o, double baseDefault = 0.0) {
    // The value starts with a base, a flag and a key that no test expects. If fromJson() skipped a
    // member instead of resetting it, 12345 or the key at 99 would remain and the comparison would
    // fail.
    AnimatableProperty p(12345.0);
    p.keyframed = true;
    p.keys = {{99.0, 99.0}};
    p.fromJson(o, baseDefault);
    return p;
}

void TestClipJson::keyframableFromEmptyObject() {
    const AnimatableProperty p = readValue({}, 1.0);
    // The expected base is the default passed by the caller, neither zero nor the 12345 that was
    // there before.
    QCOMPARE(p.base, 1.0);
    QVERIFY(!p.keyframed);
    QVERIFY(p.keys.isEmpty());
}

void TestClipJson::keyNames_data() {
    // The time is what goes into the map, the name is the member written for it, and readBack is
    // the time that name gives. The last two lose whatever lies beyond six decimals: 1/3 is
    // written as 0.333333 and comes back as exactly that.
    QTest::addColumn<double>("time");
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("readBack");
    QTest::newRow("one and a half") << 1.5 << "1.500000" << 1.5;
    QTest::newRow("twelve") << 12.0 << "12.000000" << 12.0;
    QTest::newRow("one third") << 1.0 / 3.0 << "0.333333" << 0.333333;
    QTest::newRow("negative") << -2.25 << "-2.250000" << -2.25;
    QTest::newRow("no exponent for large times") << 1e7 << "10000000.000000" << 1e7;
    QTest::newRow("no exponent for tiny times") << 4e-6 << "0.000004" << 4e-6;
}

void TestClipJson::keyNames() {
    QFETCH(double, time);
    QFETCH(QString, name);
    QFETCH(double, readBack);
    AnimatableProperty p(0.0);
    p.keys.insert(time, 7.0);
    const QJsonObject written = p.toJson();
    // Comparing the whole list of names also proves that one key in the map gives one member. The
    // property is not flagged as keyframed here, so keys are written whatever the flag says.
    QCOMPARE(written.value("keys").toObject().keys(), QStringList{name});
    const AnimatableProperty back = readValue(written);
    QCOMPARE(back.keys.firstKey(), readBack);
    QCOMPARE(back.keys.first(), 7.0);
}

void TestClipJson::keysReadInTimeOrder() {
    const AnimatableProperty p =
        readValue(parse(R"({"base":3,"kf":true,"keys":{"1.000000":5,"0.500000":2}})"));
    QCOMPARE(p.base, 3.0);
    QVERIFY(p.keyframed);
    // The map orders its keys by time, so the order of the members in the text has no influence on
    // the result.
    QCOMPARE(p.keys, (Keys{{0.5, 2.0}, {1.0, 5.0}}));
}

void TestClipJson::keysCloserThanAMicrosecondShareOneName() {
    AnimatableProperty p(0.0);
    p.keyframed = true;
    // With six decimals both times become 1.000000. They are written in ascending order into the
    // same member, so the 4.0 of the later key replaces the 3.0 of the earlier one.
    p.keys = {{1.0000001, 3.0}, {1.0000002, 4.0}};
    const QJsonObject written = p.toJson();
    QCOMPARE(written.value("keys").toObject(), (QJsonObject{{"1.000000", 4.0}}));
    QCOMPARE(readValue(written).keys, (Keys{{1.0, 4.0}}));

    // Names that parse to the same time: the later one in key order wins.
    const AnimatableProperty same = readValue(parse(R"({"keys":{"1.0":1,"1.00":2,"1.000000":3}})"));
    // QJsonObject hands out its members sorted by name, and 1.0 sorts before 1.00, which sorts
    // before 1.000000. The last of them is inserted last, so its value 3 stays.
    QCOMPARE(same.keys, (Keys{{1.0, 3.0}}));
}

void TestClipJson::unkeyframedValueKeepsItsKeys() {
    AnimatableProperty p(2.0);
    // The flag and the keys are stored independently. Turning keyframing off must not cost the
    // user the keys across a save and a load.
    p.keys = {{0.0, 1.0}, {1.0, 2.0}, {2.0, 3.0}};
    const AnimatableProperty back = readValue(p.toJson());
    QVERIFY(!back.keyframed);
    QCOMPARE(back.keys, p.keys);
    QCOMPARE(back.base, 2.0);
}

void TestClipJson::oddKeyMembers() {
    // A name that is not a number counts as time 0; a value that is not a number as 0.
    const AnimatableProperty p =
        readValue(parse(R"({"base":"9","kf":1,"keys":{"soon":4,"2.5":"x","3":true,"4":null}})"), 6.0);
    // The base is a string, so the default 6.0 given to the reader is used; the 9 inside the
    // string is not converted. In the same way a kf of 1 is a number and not a boolean, and counts
    // as false.
    QCOMPARE(p.base, 6.0);
    QVERIFY(!p.keyframed);
    // All four members survive: "soon" becomes time 0 with its value 4, while the string, the
    // boolean and the null each become value 0 at their own times.
    QCOMPARE(p.keys, (Keys{{0.0, 4.0}, {2.5, 0.0}, {3.0, 0.0}, {4.0, 0.0}}));
    QVERIFY(readValue(parse(R"({"keys":[1,2]})")).keys.isEmpty());
}

void TestClipJson::nonFiniteKeysAreDropped() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The object is built in code because JSON text has no way to write NaN or infinity as a
    // number.
    const AnimatableProperty p = readValue(QJsonObject{{"base", inf},
                                                       {"keys", QJsonObject{{"nan", 1.0},
                                                                            {"inf", 2.0},
                                                                            {"-inf", 3.0},
                                                                            {"1e999", 4.0},
                                                                            {"2", nan},
                                                                            {"3", -inf},
                                                                            {"5", 5.0}}}},
                                           1.5);
    QCOMPARE(p.base, 1.5);
    // Four members go because their names give no finite time, 1e999 being too large for a double.
    // Two more go because their values are not finite. This differs from a name such as "soon",
    // which is kept as time 0.
    QCOMPARE(p.keys, (Keys{{5.0, 5.0}}));

    AnimatableProperty bad(nan);
    bad.keys = {{-inf, 1.0}, {inf, 2.0}, {1.0, nan}, {2.0, 2.0}};
    const QJsonObject written = bad.toJson();
    // A base that cannot be written is left out, so reading falls back to the caller's default.
    // The last check of this test shows it: 4.0 is passed in and 4.0 comes out.
    QVERIFY(!written.contains("base"));
    QCOMPARE(written.value("keys").toObject(), (QJsonObject{{"2.000000", 2.0}}));
    // QJsonDocument writes a non-finite number as null, so a null in the text would reveal one
    // that slipped past the writer.
    const QByteArray text = QJsonDocument(written).toJson(QJsonDocument::Compact);
    QVERIFY2(!text.contains("null"), text.constData());
    QCOMPARE(readValue(written, 4.0).base, 4.0);
}

void TestClipJson::recordsFromEmptyObjects() {
    // Each reader called on a changed record gives back the fresh record.
    ClipTransition t;
    t.type = ClipTransition::CustomShader;
    t.shaderPath = QStringLiteral("/x.frag");
    t.duration = 3;
    t.fromJson({});
    QCOMPARE(t, ClipTransition{});

    ClipTracker tr;
    tr.enabled = tr.debug = true;
    tr.active = 1;
    tr.scale = AnimatableProperty(4);
    tr.fromJson({});
    QCOMPARE(tr, ClipTracker{});

    ClipMask m;
    m.type = ClipMask::Ellipse;
    m.inverted = true;
    m.constrainProportions = false;
    m.width = AnimatableProperty(1);
    m.fromJson({});
    QCOMPARE(m, ClipMask{});

    // The plugin state is not among the fields changed here, because a missing vst3State leaves
    // the old state in place. effectStateBlob() covers that exception to the rule above.
    ClipEffect e;
    e.type = EffectType::Warp;
    e.enabled = false;
    e.shaderPath = e.vst3Path = e.nativePath = QStringLiteral("p");
    e.customParams.insert(QStringLiteral("a"), AnimatableProperty(1));
    e.imageParams.insert(QStringLiteral("b"), 2);
    e.pixelSize = AnimatableProperty(3);
    e.warpStyle = 2;
    e.fromJson({});
    QCOMPARE(e, ClipEffect{});

    // The written effect carries every key but the three optional ones.
    const QJsonObject written = ClipEffect{}.toJson();
    // The count has to change together with the writer whenever a member is added to or removed
    // from an effect.
    QCOMPARE(written.size(), 28);
    QVERIFY(!written.contains("vst3Path") && !written.contains("nativePath") &&
            !written.contains("vst3State"));
    // An empty shader path and empty parameter maps are still written, unlike the three optional
    // members, which disappear when empty.
    QCOMPARE(written.value("shPath"), QJsonValue(QString()));
    QCOMPARE(written.value("cP"), QJsonValue(QJsonObject{}));
    QCOMPARE(written.value("iP"), QJsonValue(QJsonObject{}));
}

// Every value of another JSON type: strings become numbers, everything else a
// string. Objects are kept and walked into when `deep` is set.
static QJsonValue wrongTyped(const QJsonValue& v, bool deep) {
    // With `deep` unset an object is itself replaced by a string, which tests a whole sub-object
    // of the wrong type. With it set the object stays and its members are swapped one by one.
    if (deep && v.isObject()) {
        QJsonObject o = v.toObject();
        // keys() returns its own list, so replacing members inside the loop does not disturb the
        // iteration.
        for (const QString& key : o.keys())
            o.insert(key, wrongTyped(o.value(key), deep));
        return o;
    }
    // Arrays are not walked into. A clip's lists of masks and effects therefore turn into a string
    // in both modes, and the reader has to give empty lists for them.
    if (v.isString())
        return 5;
    return QStringLiteral("x");
}

// The record passed in must be one whose written form reads back to itself by defaults alone,
// since it serves both as the source of the JSON and as the expected result. A failing QVERIFY2
// leaves only this helper; the calling test goes on with its next record.
template <typename Record> static void checkWrongTypesReadAsDefaults(const Record& fresh) {
    for (bool deep : {false, true}) {
        Record changed = fresh;
        changed.fromJson(wrongTyped(fresh.toJson(), deep).toObject());
        QVERIFY2(changed == fresh, deep ? "nested values" : "top-level values");
    }
}

void TestClipJson::wrongTypesEverywhere() {
    checkWrongTypesReadAsDefaults(ClipTransition{});
    checkWrongTypesReadAsDefaults(ClipTracker{});
    checkWrongTypesReadAsDefaults(ClipMask{});
    ClipEffect effect;
    effect.vst3Path = effect.nativePath = QStringLiteral("/p"); // written only when not empty
    effect.vst3State = QByteArray("s");
    Clip clip;
    clip.masks = {ClipMask{}};
    clip.effects = {ClipEffect{}};
    // The helper above does not fit these two. The effect and the clip are filled so that optional
    // members and lists get written, so the expected result is a default object and not the one
    // that was written.
    for (bool deep : {false, true}) {
        ClipEffect e;
        e.fromJson(wrongTyped(effect.toJson(), deep).toObject());
        QCOMPARE(e, ClipEffect{});
        Clip c;
        c.fromJson(wrongTyped(clip.toJson(), deep).toObject());
        Clip expected;
        expected.id = expected.mediaId = 0; // the reader's defaults
        QCOMPARE(c, expected);
    }
}

void TestClipJson::effectStateBlob() {
    QByteArray blob;
    for (int i = 0; i < 256; ++i)
        blob.append(char(i));
    // The length is given because the bytes start with a zero; without it the literal would be
    // taken as an empty string.
    blob.append("\x00\x00\x1d\x5e", 4);
    ClipEffect e;
    e.type = EffectType::Vst3Plugin;
    e.vst3Path = QStringLiteral("/plugins/Gain.vst3");
    e.vst3State = blob;
    const QJsonObject written = e.toJson();
    QCOMPARE(written.value("vst3State").toString(), QString::fromLatin1(blob.toBase64()));
    ClipEffect back;
    // Going through text and not just through the object proves that the encoded state survives as
    // an ordinary JSON string.
    back.fromJson(QJsonDocument::fromJson(QJsonDocument(written).toJson()).object());
    QCOMPARE(back.vst3State, blob);
    QCOMPARE(back, e);

    // Lenient decoding skips what is not in the alphabet.
    back.fromJson(parse(R"({"vst3State":"AQ!!ID\n=="})"));
    // The raw string leaves \n to the JSON parser, which turns it into a line break. Without that
    // and the exclamation marks AQID remains, which decodes to the bytes 1, 2 and 3.
    QCOMPARE(back.vst3State, QByteArray("\x01\x02\x03", 3));
    // A missing key keeps the state; one of another type reads as empty.
    back.fromJson({});
    // These reads go into the same object on purpose of comparison: the three bytes come from the
    // read before, and the empty object has not cleared them.
    QCOMPARE(back.vst3State, QByteArray("\x01\x02\x03", 3));
    back.fromJson(parse(R"({"vst3State":17})"));
    QVERIFY(back.vst3State.isEmpty());
}

void TestClipJson::effectOfUnknownTypeKeptAsRead() {
    for (int type : {4, 7, 42, -3}) {
        ClipEffect e;
        e.fromJson(QJsonObject{{"type", type}, {"enabled", false}});
        // The number is kept as it is, negative ones included, so writing the project again does
        // not change an effect this program does not recognise.
        QCOMPARE(e.type, type);
        QCOMPARE(e.toJson().value("type").toInt(), type);
        QVERIFY(!e.enabled);
    }
    ClipEffect fraction;
    fraction.fromJson(parse(R"({"type":3.5})"));
    // A type with a fraction is not accepted as a number of a type, and reading gives ChromaKey.
    QCOMPARE(fraction.type, int(EffectType::ChromaKey));
}

void TestClipJson::effectParameters() {
    ClipEffect e;
    e.fromJson(parse(R"({"type":3,"shPath":"/fx/glow.frag",
        "cP":{"strength":{"base":0.5,"kf":true,"keys":{"0.000000":0,"1.000000":1}},"broken":7},
        "iP":{"lut":4,"none":-1,"bad":"x","half":1.5}})"));
    QCOMPARE(e.shaderPath, QStringLiteral("/fx/glow.frag"));
    // The parameter "broken" is not an object, yet it keeps its entry, with base 0 and no keys.
    // Dropping it would change the set of parameter names.
    QCOMPARE(e.customParams.size(), 2);
    const AnimatableProperty strength = e.customParams.value(QStringLiteral("strength"));
    QCOMPARE(strength.base, 0.5);
    QVERIFY(strength.keyframed);
    QCOMPARE(strength.keys, (Keys{{0.0, 0.0}, {1.0, 1.0}}));
    QCOMPARE(e.customParams.value(QStringLiteral("broken")), AnimatableProperty(0.0));
    // Whole numbers pass unchanged, -1 included. A string and a fraction both read as 0, so 1.5 is
    // not cut down to 1.
    const QMap<QString, int> images{{"lut", 4}, {"none", -1}, {"bad", 0}, {"half", 0}};
    QCOMPARE(e.imageParams, images);
}

void TestClipJson::clipDefaults() {
    Clip c;
    c.fromJson({});
    QCOMPARE(c.id, 0);
    QCOMPARE(c.mediaId, 0);
    QCOMPARE(c.speed, 1.0);
    QCOMPARE(c.inTransition, ClipTransition{});
    QVERIFY(c.masks.isEmpty());
    QVERIFY(c.effects.isEmpty());

    Clip none;
    none.fromJson(parse(R"({"id":-1,"mid":3,"lid":2,"type":1,"trk":4,"interp":2})"));
    // Only a missing id becomes 0; a negative one that is present is taken as it stands.
    QCOMPARE(none.id, -1);
    QCOMPARE(none.mediaId, 3);
    QCOMPARE(none.linkId, 2);
    QCOMPARE(none.type, ClipType::Audio);
    QCOMPARE(none.track, 4);
    QCOMPARE(none.interpolation, TimeInterpolation::OpticalFlow);

    // Elements that are not objects still give a mask or an effect with all defaults.
    Clip odd;
    odd.fromJson(parse(R"({"scX":{},"masks":[1,"x",{"type":1}],"effects":[null]})"));
    // The length of the list is kept, so a bad element does not shift the position of the masks
    // after it.
    QCOMPARE(odd.masks.size(), 3);
    QCOMPARE(odd.masks[0], ClipMask{});
    QCOMPARE(odd.masks[1], ClipMask{});
    QCOMPARE(odd.masks[2].type, int(ClipMask::Ellipse));
    QCOMPARE(odd.effects, QList<ClipEffect>{ClipEffect{}});
}

using Base = std::array<double, 7>; // posX, posY, scaleX, scaleY, autoScale, rotation, opacity
// The test data table stores its columns by meta type, so the array type has to be declared before
// addColumn() and QFETCH use it.
Q_DECLARE_METATYPE(Base)

void TestClipJson::transformLayouts_data() {
    // The rows cover three layouts of the transform: scX as a plain number, the flags flipH and
    // flipV without any scX, and scX as an object with base, kf and keys. Each row gives the base
    // values expected after reading, in the order of Base.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<Base>("base");
    QTest::addColumn<bool>("rotationKeyed");

    // In the plain layout opac is not taken over, so opacity stays 1 although the text says 0.5.
    // Scale, position and rotation are read.
    QTest::newRow("plain numbers") << QByteArray(R"({"scX":1.5,"posX":100,"opac":0.5})")
                                   << Base{100, 0, 1.5, 1, 1, 0, 1} << false;
    QTest::newRow("plain numbers, all five") << QByteArray(R"({"scX":-2,"scY":3,"posX":1,"posY":2,"rot":45})")
                                             << Base{1, 2, -2, 3, 1, 45, 1} << false;
    // A scX that is a string still leads to the plain layout, where the rotation object counts as
    // a wrong type and gives 0.
    QTest::newRow("plain, scX of another type")
        << QByteArray(R"({"scX":"big","posY":"x","rot":{"base":9}})") << Base{0, 0, 1, 1, 1, 0, 1} << false;
    // With flip flags only the flags count: position, rotation and opacity in the same object are
    // ignored. A set flag becomes a scale of -1 on its axis.
    QTest::newRow("flip flags, horizontal") << QByteArray(R"({"flipH":true,"posX":50,"rot":30,"opac":0.2})")
                                            << Base{0, 0, -1, 1, 1, 0, 1} << false;
    QTest::newRow("flip flags, both")
        << QByteArray(R"({"flipH":true,"flipV":true})") << Base{0, 0, -1, -1, 1, 0, 1} << false;
    // A flag must be a real boolean; 1 and "yes" leave the scale at 1.
    QTest::newRow("flip flags of another type")
        << QByteArray(R"({"flipH":1,"flipV":"yes"})") << Base{0, 0, 1, 1, 1, 0, 1} << false;
    QTest::newRow("current without autoSc")
        << QByteArray(R"({"scX":{"base":2},"rot":{"base":10,"kf":true,"keys":{"1.000000":20}},"opac":{}})")
        << Base{0, 0, 2, 1, 1, 10, 1} << true;
    QTest::newRow("current with everything")
        << QByteArray(R"({"posX":{"base":-5},"posY":{"base":6},"scX":{"base":0.5},"scY":{"base":0.25},
                          "autoSc":{"base":1.2},"rot":{"base":-90},"opac":{"base":0.3}})")
        << Base{-5, 6, 0.5, 0.25, 1.2, -90, 0.3} << false;
    // Once scX is an object the other members must be objects too. The plain 7 for posX and the
    // string for scY give the defaults 0 and 1.
    QTest::newRow("current, values of another type")
        << QByteArray(R"({"scX":{"base":3},"posX":7,"scY":"2","autoSc":[],"opac":true})")
        << Base{0, 0, 3, 1, 1, 0, 1} << false;
}

void TestClipJson::transformLayouts() {
    QFETCH(QByteArray, json);
    QFETCH(Base, base);
    QFETCH(bool, rotationKeyed);
    Clip c;
    c.fromJson(QJsonDocument::fromJson(json).object());
    // The order must match that of Base, as both are walked with one index. Pointers are used so
    // that the loop can recognise rotation by its address, the one value that a row may give keys.
    const AnimatableProperty* values[] = {&c.posX,      &c.posY,     &c.scaleX, &c.scaleY,
                                          &c.autoScale, &c.rotation, &c.opacity};
    for (int i = 0; i < 7; ++i) {
        QCOMPARE(values[i]->base, base[i]);
        if (values[i] != &c.rotation) {
            QVERIFY(!values[i]->keyframed);
            QVERIFY(values[i]->keys.isEmpty());
        }
    }
    QCOMPARE(c.rotation.isAnimated(), rotationKeyed);
}

void TestClipJson::subObjectsOfTheWrongType() {
    // Present but not an object: the record's own defaults. Missing: left alone.
    Clip c;
    c.inTransition.duration = 4.0;
    c.outTransition.duration = 5.0;
    c.tracker.enabled = true;
    // Both cases in one read: inTrans and tracker are present with a wrong type and get reset,
    // while outTrans is absent and keeps its 5.0.
    c.fromJson(parse(R"({"inTrans":3,"tracker":[]})"));
    QCOMPARE(c.inTransition, ClipTransition{});
    QCOMPARE(c.tracker, ClipTracker{});
    QCOMPARE(c.outTransition.duration, 5.0);

    c.fromJson(parse(R"({"masks":{"type":1},"effects":"none"})"));
    QVERIFY(c.masks.isEmpty());
    QVERIFY(c.effects.isEmpty());
}

void TestClipJson::clipNotSelectedAfterReading() {
    Clip c;
    c.selected = true;
    c.thumbnail = QImage(4, 4, QImage::Format_RGBA8888);
    c.thumbnailReady = true;
    const QJsonObject written = c.toJson();
    for (const char* key : {"selected", "thumbnail", "thumbnailReady", "sel"})
        QVERIFY(!written.contains(QLatin1String(key)));
    // The clip is read back into itself while it is still selected and has a thumbnail. The reader
    // must clear these itself, as the object holds nothing about them.
    c.fromJson(written);
    QVERIFY(!c.selected);
    QVERIFY(!c.thumbnailReady);
    QVERIFY(c.thumbnail.isNull());
}

// Every field set away from its default, keys on every keyframable value.
static Clip busyClip() {
    Clip c;
    c.id = 17;
    c.mediaId = 4;
    c.linkId = 3;
    c.type = ClipType::Audio;
    c.track = 2;
    c.start = 1.25;
    c.sourceIn = 0.5;
    c.duration = 3.75;
    c.speed = -2.0;
    c.isImage = true;
    c.isGif = true;
    c.fadeIn = 0.25;
    c.fadeOut = 0.5;
    c.interpolation = TimeInterpolation::OpticalFlow;
    c.opticalFlowPath = QStringLiteral("/tmp/oflow_17_1.mp4");
    c.opticalFlowReady = true;
    c.inTransition = {ClipTransition::CustomShader, QStringLiteral("/t/wipe.frag"), 0.75};
    c.outTransition = {ClipTransition::DipToBlack, QString(), 2.0};
    c.tracker.enabled = true;
    c.tracker.debug = true;
    c.tracker.active = ClipTracker::ActionCenterObject;
    ClipMask mask;
    mask.type = ClipMask::Ellipse;
    mask.inverted = true;
    mask.constrainProportions = false;
    // The second mask is a default one, so the round trip also shows that the number and order of
    // masks are kept.
    c.masks = {mask, ClipMask{}};
    ClipEffect shader;
    shader.type = EffectType::CustomShader;
    shader.enabled = false;
    shader.shaderPath = QStringLiteral("/fx/glow");
    shader.customParams.insert(QStringLiteral("amount"), AnimatableProperty(0.5));
    shader.imageParams.insert(QStringLiteral("tex"), 9);
    ClipEffect plugin;
    plugin.type = EffectType::Vst3Plugin;
    plugin.vst3Path = QStringLiteral("/vst/Gain.vst3");
    // The length of 8 covers the leading zero byte, 0xff and the six characters after them;
    // without it the state would be empty.
    plugin.vst3State = QByteArray("\x00\xff state", 8);
    ClipEffect native;
    native.type = EffectType::NativeVideoPlugin;
    native.nativePath = QStringLiteral("/plug/libfx.so");
    native.warpStyle = 3;
    c.effects = {shader, plugin, native};
    double n = 0;
    // Runs after the masks and effects have been filled in. Each value visited gets its own
    // number, so two swapped values would show. The third one gets base 0.375, no keyframing, and
    // keys -3 to 3 and 0.75 to -3. Eighths and quarters are exact in binary and fit into six
    // decimals, so the text loses nothing.
    c.forEachAnimatable([&n](AnimatableProperty& p) {
        n += 1;
        p.base = n / 8.0;
        p.keyframed = int(n) % 2 == 0;
        p.keys = {{-n, n}, {n / 4.0, -n}};
    });
    return c;
}

void TestClipJson::clipRoundTripKeepsEveryField() {
    const Clip c = busyClip();
    const QByteArray text = QJsonDocument(c.toJson()).toJson();
    Clip back;
    back.fromJson(QJsonDocument::fromJson(text).object());
    QCOMPARE(back, c);
    // Comparing the JSON as well would notice a written member that the equality operator does not
    // look at.
    QCOMPARE(back.toJson(), c.toJson());
    // This counts the top-level members only. A new field of the clip has to raise the number,
    // which is a reminder to set it in busyClip() too.
    QCOMPARE(c.toJson().size(), 28);
}

void TestClipJson::nonFiniteClipNumbers() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Clip c;
    // The plain number for scX selects the plain layout, so the infinite posX is read as a direct
    // number and not as an object of the wrong type.
    c.fromJson(QJsonObject{{"in", nan},
                           {"dur", inf},
                           {"rate", -inf},
                           {"srcIn", nan},
                           {"inTrans", QJsonObject{{"dur", nan}}},
                           {"scX", 2.0},
                           {"posX", inf}});
    QCOMPARE(c.start, 0.0);
    QCOMPARE(c.duration, 0.0);
    // The speed falls back to 1 and not to 0, unlike the times around it.
    QCOMPARE(c.speed, 1.0);
    QCOMPARE(c.sourceIn, 0.0);
    QCOMPARE(c.inTransition.duration, 1.0);
    QCOMPARE(c.posX.base, 0.0);
    QCOMPARE(c.scaleX.base, 2.0);

    Clip broken = busyClip();
    broken.speed = nan;
    broken.fadeOut = inf;
    broken.masks[0].feather.base = -inf;
    // The writer has to drop both of these added keys, one for its time and one for its value.
    // What is read back must then equal the keys of an undamaged busyClip().
    broken.effects[0].customParams[QStringLiteral("amount")].keys.insert(-inf, 1.0);
    broken.effects[0].customParams[QStringLiteral("amount")].keys.insert(3.0, inf);
    const QByteArray text = QJsonDocument(broken.toJson()).toJson();
    QVERIFY2(!text.contains("null"), text.constData());
    Clip back;
    back.fromJson(QJsonDocument::fromJson(text).object());
    // A value that could not be written is missing from the text, so each field comes back as the
    // reader's own default: 1 for the speed, 0 for the fade.
    QCOMPARE(back.speed, 1.0);
    QCOMPARE(back.fadeOut, 0.0);
    QCOMPARE(back.masks[0].feather.base, 0.0);
    QCOMPARE(back.effects[0].customParams.value(QStringLiteral("amount")).keys,
             busyClip().effects[0].customParams.value(QStringLiteral("amount")).keys);
}

// No application object is created, as nothing here needs an event loop. The moc include below is
// needed because the class with Q_OBJECT is declared in a source file.
QTEST_APPLESS_MAIN(TestClipJson)
#include "tst_clipjson.moc"
