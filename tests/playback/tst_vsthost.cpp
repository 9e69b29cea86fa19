/*
 * Checks the VST3 host with in-process fakes for the component, processor, controller, view and
 * connection points instead of a loaded module. The fakes log the lifecycle calls they get and
 * store the data handed to them, and the tests compare both with what went into the host.
 * Parameter changes are followed from the queue, a state blob or the editor into the next stereo
 * block, and from the processor back to the controller. State is followed as a blob made of the
 * component's bytes and a trailer of parameter values. The call log is shared by the fakes and is
 * connected only while a test function runs.
 */
#include "playback/VSTComponentHandler.h"
#include "playback/VSTHost.h"
#include "playback/VSTMemoryStream.h"

#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <cstring>

using namespace vst3;

// Stands in for a loaded module: hands the host in-process fakes.
struct VSTHostTestSeam {
    // The host takes over the reference each fake is created with, so a test must not delete or
    // release what it passes in. Arguments left out reset their member to null.
    static void attach(VSTHost& host, IComponent* component, IAudioProcessor* processor,
                       IEditController* controller, IPlugView* view = nullptr,
                       IConnectionPoint* componentSide = nullptr,
                       IConnectionPoint* controllerSide = nullptr) {
        host.component = component;
        host.processor = processor;
        host.controller = controller;
        host.view = view;
        host.componentConnection = componentSide;
        host.controllerConnection = controllerSide;
    }
    // Gives access to the handler a plug-in's editor would call, so tests can play the part of the
    // editor.
    static IComponentHandler* handler(VSTHost& host) { return host.componentHandler; }
};

namespace {

using Entries = QList<QPair<quint32, double>>;

QStringList* calls = nullptr; // what the fakes were asked, in order

// Does nothing while no log is connected, so a fake may outlive the test's log without writing to
// it.
void note(const QString& call) {
    if (calls)
        calls->append(call);
}

// Reads until a call delivers zero bytes. For "abcdef" that takes three calls: 3, 3 and 0 bytes. A
// stream that was not rewound would give an empty result.
QByteArray readWhole(IBStream* stream) {
    QByteArray bytes;
    char chunk[3]; // small reads exercise the position
    int32 got = 0;
    do {
        stream->read(chunk, sizeof chunk, &got);
        bytes.append(chunk, got);
    } while (got > 0);
    return bytes;
}

void writeWhole(IBStream* stream, const QByteArray& bytes) {
    int32 written = 0;
    // The interface takes a non-const pointer even for writing, hence the cast.
    stream->write(const_cast<char*>(bytes.constData()), int32(bytes.size()), &written);
}

// Keeps the state it hands out apart from the state it was given, so a test can tell a restore
// from a save and decides itself when one becomes the other.
class FakeComponent : public VstObject<IComponent> {
public:
    ~FakeComponent() override { note("~component"); }
    // The comma operator logs first and then yields the result code; the other one-line fakes use
    // the same form.
    tresult terminate() override { return note("component.terminate"), kResultOk; }
    tresult setActive(TBool state) override {
        return note(QStringLiteral("component.setActive(%1)").arg(state)), kResultOk;
    }
    tresult setState(IBStream* stream) override {
        received = readWhole(stream);
        ++setStateCalls;
        return kResultOk;
    }
    tresult getState(IBStream* stream) override {
        writeWhole(stream, own);
        return kResultOk;
    }
    QByteArray own;
    QByteArray received;
    // Needed beside the bytes, because being given an empty state and not being called at all
    // would otherwise look the same.
    int setStateCalls = 0;
};

// A flags value with the lowest bit set, such as 1 or 3, puts the parameter in the host's
// automatable list; 0 keeps it out. Clearing readable makes the information query fail for this
// parameter while it still counts in the total.
struct FakeParameter {
    ParamID id;
    QString title;
    int32 flags;
    double defaultValue;
    bool readable = true;
};

class FakeController : public VstObject<IEditController> {
public:
    ~FakeController() override { note("~controller"); }
    tresult terminate() override { return note("controller.terminate"), kResultOk; }
    tresult setComponentState(IBStream* stream) override {
        componentState = readWhole(stream);
        ++componentStateCalls;
        return kResultOk;
    }
    tresult getState(IBStream* stream) override {
        writeWhole(stream, editorState);
        return kResultOk;
    }
    int32 getParameterCount() override { return int32(parameters.size()); }
    tresult getParameterInfo(int32 index, ParameterInfo& info) override {
        // The index is not checked here, so callers must stay below getParameterCount().
        const FakeParameter& p = parameters.at(index);
        if (!p.readable)
            return kResultFalse;
        info.id = p.id;
        // Copies at most 127 UTF-16 units, which leaves the last unit of a 128-unit VST3 string
        // for the terminator.
        for (int i = 0; i < p.title.size() && i < 127; ++i)
            info.title[i] = p.title.at(i).unicode();
        info.flags = p.flags;
        info.defaultNormalizedValue = p.defaultValue;
        return kResultOk;
    }
    // An id without a stored value reads as 0.0, because QMap::value() returns a
    // default-constructed value.
    ParamValue getParamNormalized(ParamID id) override { return values.value(id); }
    tresult setParamNormalized(ParamID id, ParamValue value) override {
        values[id] = value;
        // The map keeps just the latest value per id; this list also keeps the order and any
        // repeats, so tests can check the exact sequence of updates.
        updates.append({id, value});
        return kResultOk;
    }
    QList<FakeParameter> parameters;
    QMap<ParamID, double> values;
    Entries updates;
    QByteArray componentState;
    int componentStateCalls = 0;
    QByteArray editorState;
};

// Halves the sound, records the changes it was given and reports one back.
class FakeProcessor : public VstObject<IAudioProcessor> {
public:
    ~FakeProcessor() override { note("~processor"); }
    tresult setProcessing(TBool state) override {
        return note(QStringLiteral("processor.setProcessing(%1)").arg(state)), kResultOk;
    }
    tresult process(ProcessData& data) override {
        ++blocks;
        last = data; // its pointers are only valid during the call
        // Copies the context itself, because the pointer in the saved data is of no use after the
        // call. The host therefore has to supply a context with every block.
        lastContext = *data.processContext;
        // Copies the bus descriptions for the same reason. The sample pointers inside them still
        // expire with the call, so tests look only at channel counts and silence flags.
        lastBuses = {data.inputs[0], data.outputs[0]};
        // Cleared per block, so the list shows what this block delivered and not a sum over
        // earlier ones. A null change list leaves it empty.
        changes.clear();
        if (IParameterChanges* in = data.inputParameterChanges) {
            for (int32 i = 0; i < in->getParameterCount(); ++i) {
                IParamValueQueue* queue = in->getParameterData(i);
                // Starts at values a real point would not have, so a queue that reports success
                // without filling them in is noticed.
                int32 offset = -1;
                ParamValue value = -1.0;
                expect(queue->getPointCount() == 1, "one point");
                expect(queue->getPoint(0, offset, value) == kResultOk && offset == 0,
                       "point 0 at the block start");
                // One past the last point must be refused. Since the recorded value is read
                // afterwards, the refusal must also leave it as it was.
                expect(queue->getPoint(1, offset, value) == kResultFalse, "no point 1");
                changes.append({queue->getParameterId(), value});
            }
            // Probes just outside both ends of the index range; either must give null.
            expect(!in->getParameterData(in->getParameterCount()) && !in->getParameterData(-1),
                   "queues in range");
        }
        // Reads and writes exactly two channels, so it relies on the host calling it for stereo
        // only.
        for (int32 c = 0; c < 2; ++c) {
            for (int32 i = 0; i < data.numSamples; ++i)
                data.outputs[0].channelBuffers32[c][i] = data.inputs[0].channelBuffers32[c][i] * 0.5f;
        }
        if (reportBack) {
            int32 index = -1;
            int32 point = -1;
            // Plays a plug-in moving its own parameter. The returned queue is used at once, so the
            // host's list has to create it on request. In the test using this, offset 17 lies past
            // the 8-frame block and the value is still passed on.
            data.outputParameterChanges->addParameterData(9, index)->addPoint(17, 0.25, point);
            expect(index == 0 && point == 0, "first queue, single point");
        }
        return kResultOk;
    }
    // Collects failures as text, because QVERIFY leaves the function with a plain return, which
    // process() cannot do as it returns a result code. A test has to compare the list with an
    // empty one for the failures to count.
    void expect(bool holds, const char* what) {
        if (!holds)
            problems.append(QString::fromLatin1(what));
    }
    int blocks = 0;
    bool reportBack = false;
    QStringList problems;
    // After the call, only its plain numbers and whether a pointer was null may be examined.
    ProcessData last;
    ProcessContext lastContext;
    std::pair<AudioBusBuffers, AudioBusBuffers> lastBuses;
    Entries changes;
};

class FakeView : public VstObject<IPlugView> {
public:
    ~FakeView() override { note("~view"); }
    tresult removed() override { return note("view.removed"), kResultOk; }
    // Uses an origin other than zero, so a host that took right and bottom for width and height
    // would be caught. When it does not answer, the rectangle is left alone.
    tresult getSize(ViewRect* size) override {
        if (!answers)
            return kResultFalse;
        *size = {10, 20, 650, 500};
        return kResultOk;
    }
    bool answers = true;
};

class FakeConnection : public VstObject<IConnectionPoint> {
public:
    explicit FakeConnection(QString name) : name(std::move(name)) {}
    ~FakeConnection() override { note("~" + name); }
    tresult disconnect(IConnectionPoint*) override { return note(name + ".disconnect"), kResultOk; }
    // Prefixes the log entries, so the two ends of a connection can be told apart in the unload
    // order.
    QString name;
};

// A host with fake component, processor and controller (owned by the host).
struct Rig {
    // The pointers below are for looking at the fakes while the host holds them. Once the host
    // unloads, the fakes are destroyed and the pointers must not be used.
    VSTHost host;
    FakeComponent* component = new FakeComponent;
    FakeProcessor* processor = new FakeProcessor;
    FakeController* controller = new FakeController;
    Rig() { VSTHostTestSeam::attach(host, component, processor, controller); }
};

// Builds the expected trailer independently of the host, in little-endian order: marker, entry
// count, entries of a 4-byte id and an 8-byte value, then the total size. Having the size last
// lets a reader find the start of the trailer from the end of the blob.
QByteArray trailer(const Entries& entries) {
    QByteArray t;
    auto u32 = [&](quint32 v) {
        char le[4];
        qToLittleEndian<quint32>(v, le);
        t.append(le, 4);
    };
    u32(0x5E1D0000);
    u32(quint32(entries.size()));
    for (const auto& [id, value] : entries) {
        u32(id);
        quint64 bits;
        // Takes the double's bit pattern, so values are compared exactly and not through a rounded
        // or textual form.
        std::memcpy(&bits, &value, 8);
        char le[8];
        qToLittleEndian<quint64>(bits, le);
        t.append(le, 8);
    }
    // The 12 extra bytes are the marker, the count and this size field. Two entries give 12 * 2 +
    // 12 = 36.
    u32(quint32(12 * entries.size() + 12));
    return t;
}

// The two overloads convert in opposite directions, between the host's type and the one Qt Test
// prints readably.
std::vector<char> bytes(const QByteArray& b) {
    return std::vector<char>(b.begin(), b.end());
}
QByteArray bytes(const std::vector<char>& b) {
    return QByteArray(b.data(), qsizetype(b.size()));
}

// Interleaved samples that depend only on their position, rising by 0.01 from -0.3. A second call
// with the same arguments gives the original input again for comparison.
std::vector<float> ramp(int frames, int channels) {
    std::vector<float> samples(std::size_t(frames * channels));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(i) * 0.01f - 0.3f;
    return samples;
}

} // namespace

class TestVSTHost : public QObject {
    Q_OBJECT

private slots:
    // Connects a fresh log before each test function and data row; destructors that run inside the
    // test body are therefore recorded.
    void init() {
        log.clear();
        calls = &log;
    }
    // The log is a member of the test object, so the pointer is cleared before something destroyed
    // later could still write to it.
    void cleanup() { calls = nullptr; }
    void loadPluginKeepsThePathAndFails_data();
    void loadPluginKeepsThePathAndFails();
    void withoutInterfacesNothingHappens();
    void setState_data();
    void setState();
    void getStateWritesStateAndTrailer();
    void getStateSkipsUnreadableParametersConsistently();
    void stateRoundTripsExactly();
    void processAudioDeliversQueuedChanges();
    void processAudioReportsChangesBack();
    void processAudioLeavesOtherChannelCountsAlone();
    void editorEditsReachProcessorAndCallback();
    void syncStateFromUI();
    void automatableParameters();
    void unloadReleasesInOrder();
    void viewBounds();
    void referenceCounting();
    void memoryStreamSeek_data();
    void memoryStreamSeek();
    void memoryStreamReadWrite();

private:
    QStringList log;
};

void TestVSTHost::loadPluginKeepsThePathAndFails_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("missing") << QStringLiteral("/nonexistent/Reverb.vst3");
    QTest::newRow("empty") << QString();
    QTest::newRow("an existing file") << QCoreApplication::applicationFilePath();
    // Shows that the path survives the trip through UTF-8 in a std::string.
    QTest::newRow("non-ASCII") << QStringLiteral("/tmp/Hall \u00e9t\u00e9.vst3");
}

void TestVSTHost::loadPluginKeepsThePathAndFails() {
    QFETCH(QString, path);
    VSTHost host;
    QVERIFY(!host.loadPlugin(path.toStdString(), 48000.0));
    QCOMPARE(QString::fromStdString(host.pluginPath), path);

    // A load first unloads whatever the host held.
    Rig rig;
    QVERIFY(!rig.host.loadPlugin(path.toStdString(), 44100.0));
    QCOMPARE(QString::fromStdString(rig.host.pluginPath), path);
    // The destructors appearing in the log prove that the host gave up its last references, not
    // just its pointers. The rig's own pointers dangle from here on.
    QVERIFY(log.contains("~component") && log.contains("~processor") && log.contains("~controller"));
    QVERIFY(rig.host.getState().empty());
}

void TestVSTHost::withoutInterfacesNothingHappens() {
    VSTHost host;
    QVERIFY(host.getState().empty());
    QVERIFY(host.getAutomatableParameters().empty());
    // Queued with no processor present; the end of this test looks for it again.
    host.queueParameterChange(5, 0.5);
    for (int channels : {1, 2}) {
        std::vector<float> samples = ramp(64, channels);
        host.processAudio(samples.data(), 64, channels);
        QCOMPARE(samples, ramp(64, channels)); // bit-identical
    }
    // Distinct starting values, so an untouched result can be told from one set to zero or
    // swapped.
    int width = 7, height = 9;
    host.getUIBounds(width, height);
    QCOMPARE(width, 7);
    QCOMPARE(height, 9);
    host.showUI(nullptr);
    host.hideUI();
    host.syncStateFromUI();
    // There is no component or controller to receive anything, yet the trailer's value is still
    // queued for a later processor.
    host.setState(bytes(QByteArray("plain") + trailer({{3, 0.75}})));
    host.unloadPlugin();

    // Changes stay queued until there is a processor: the one from before,
    // and the trailer's entry.
    auto* processor = new FakeProcessor;
    VSTHostTestSeam::attach(host, nullptr, processor, nullptr);
    std::vector<float> samples = ramp(8, 2);
    host.processAudio(samples.data(), 8, 2);
    // The order is by id, not by time of queueing: 5 was queued first but arrives after 3. Both
    // also outlived the unloadPlugin() call above.
    QCOMPARE(processor->changes, (Entries{{3, 0.75}, {5, 0.5}}));
}

// Covers how the host splits a blob. If the end of the blob does not form a valid trailer, the
// whole blob counts as component state and no parameter is touched.
void TestVSTHost::setState_data() {
    QTest::addColumn<QByteArray>("blob");
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<QByteArray>("componentState"); // null: not handed over

    const Entries two{{1, 0.5}, {7, 0.25}};
    QTest::newRow("plain state") << QByteArray("abcdef") << Entries{} << QByteArray("abcdef");
    QTest::newRow("state and trailer") << QByteArray("xyz") + trailer(two) << two << QByteArray("xyz");
    // With nothing in front of the trailer the component is not called at all, rather than being
    // given an empty state.
    QTest::newRow("trailer only") << trailer(two) << two << QByteArray();
    QTest::newRow("empty trailer") << trailer({}) << Entries{} << QByteArray();
    QTest::newRow("empty blob") << QByteArray() << Entries{} << QByteArray();

    QByteArray tooLarge(20, 'a');
    // The last four bytes are where the size is read: 24 is more than the 20 bytes there are, so
    // this cannot be a trailer.
    qToLittleEndian<quint32>(24, tooLarge.data() + 16);
    QTest::newRow("size beyond the blob") << tooLarge << Entries{} << tooLarge;
    QByteArray tooSmall = trailer({});
    // An empty trailer is 12 bytes with its size at offset 8. A size of 8 could not even hold the
    // three fixed fields.
    qToLittleEndian<quint32>(8, tooSmall.data() + 8);
    QTest::newRow("size below 12") << tooSmall << Entries{} << tooSmall;
    QByteArray wrongMagic = QByteArray("s") + trailer(two);
    // Index 1 is the first byte of the marker, right after the one byte of state. Size and count
    // stay valid, so the marker alone decides this row.
    wrongMagic[1] = 'X';
    QTest::newRow("wrong magic") << wrongMagic << Entries{} << wrongMagic;
    QByteArray overcounted = QByteArray("st") + trailer({{4, 0.125}});
    // The count sits 4 bytes into the trailer, which starts at 2. It claims five entries where the
    // size leaves room for one; that one is still read and the trailer is still cut off the state.
    qToLittleEndian<quint32>(5, overcounted.data() + 2 + 4);
    QTest::newRow("count beyond its entries") << overcounted << Entries{{4, 0.125}} << QByteArray("st");
    QTest::newRow("binary state with a zero byte")
        << QByteArray("\0\1\2", 3) + trailer({{2, 1.0}}) << Entries{{2, 1.0}} << QByteArray("\0\1\2", 3);
}

void TestVSTHost::setState() {
    QFETCH(QByteArray, blob);
    QFETCH(Entries, entries);
    QFETCH(QByteArray, componentState);

    Rig rig;
    rig.host.setState(bytes(blob));
    // A null array in the row means no call, which an empty but non-null one could not express.
    QCOMPARE(rig.component->setStateCalls, componentState.isNull() ? 0 : 1);
    QCOMPARE(rig.component->received, componentState);
    QCOMPARE(rig.controller->componentStateCalls, componentState.isNull() ? 0 : 1);
    QCOMPARE(rig.controller->componentState, componentState); // the same bytes, rewound
    // The controller is updated in the trailer's own order, before any audio is processed.
    QCOMPARE(rig.controller->updates, entries);

    std::vector<float> samples = ramp(16, 2);
    rig.host.processAudio(samples.data(), 16, 2);
    Entries sorted = entries;
    // Restored values also go through the change queue, which delivers them by ascending id, so
    // the expected list is sorted the same way.
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(rig.processor->changes, sorted);
}

void TestVSTHost::getStateWritesStateAndTrailer() {
    Rig rig;
    // The explicit length keeps the zero byte, which would otherwise end the string after one
    // byte.
    rig.component->own = QByteArray("\x10\x00state", 7);
    // The second parameter has flags 0 and is still expected in the trailer: saving covers
    // parameters that cannot be automated too.
    rig.controller->parameters = {{3, "Gain", 1, 0.5}, {11, "Mix", 0, 1.0}};
    rig.controller->values = {{3, 0.8}, {11, 0.125}};
    QCOMPARE(bytes(rig.host.getState()), rig.component->own + trailer({{3, 0.8}, {11, 0.125}}));

    Rig noParameters;
    const QByteArray empty = bytes(noParameters.host.getState());
    QCOMPARE(empty, QByteArray::fromHex("00001d5e000000000c000000")); // magic, 0, 12

    // Without a controller the blob is the plug-in's own state alone.
    VSTHost host;
    auto* component = new FakeComponent;
    component->own = "only";
    // With no controller there are no parameter values, so not even an empty trailer is written.
    VSTHostTestSeam::attach(host, component, nullptr, nullptr);
    QCOMPARE(bytes(host.getState()), QByteArray("only"));
}

// A parameter whose information cannot be read gets no entry, and the
// trailer's count and size say so: the blob stays readable.
void TestVSTHost::getStateSkipsUnreadableParametersConsistently() {
    Rig rig;
    rig.component->own = "abc";
    rig.controller->parameters = {{1, "A", 1, 0.0}, {2, "B", 1, 0.0, false}, {3, "C", 1, 0.0}};
    rig.controller->values = {{1, 0.1}, {2, 0.2}, {3, 0.3}};
    const std::vector<char> blob = rig.host.getState();
    // Two entries out of three parameters, so the expected count is 2 and the size 36.
    QCOMPARE(bytes(blob), QByteArray("abc") + trailer({{1, 0.1}, {3, 0.3}}));

    Rig other;
    // Feeds the blob to a second host, since a count or size that still included the skipped
    // parameter would only do harm when read.
    other.host.setState(blob);
    QCOMPARE(other.component->received, QByteArray("abc"));
    QCOMPARE(other.controller->updates, (Entries{{1, 0.1}, {3, 0.3}}));
}

void TestVSTHost::stateRoundTripsExactly() {
    Rig source;
    // Zero bytes inside and at the end would be lost if the state were treated as a C string
    // somewhere on the way.
    source.component->own = QByteArray("\xff\x00\x01 plug-in state \x00", 19);
    // The ids include both ends of the unsigned 32-bit range, which a signed conversion would
    // disturb.
    source.controller->parameters = {{0, "P0", 1, 0.0}, {42, "P42", 0, 0.0}, {0xFFFFFFFF, "Last", 1, 0.0}};
    // One third has no exact binary form, so the blob matches only if the full double is stored
    // and not a float or rounded text.
    source.controller->values = {{0, 0.0}, {42, 1.0 / 3.0}, {0xFFFFFFFF, 0.999999999999}};
    const std::vector<char> blob = source.host.getState();

    Rig restored;
    // Saving walks the controller's parameter list, so the second host needs the same list; the
    // values themselves have to come from the blob.
    restored.controller->parameters = source.controller->parameters;
    restored.host.setState(blob);
    // The fake component keeps what it is given as its own state.
    restored.component->own = restored.component->received;
    QCOMPARE(restored.host.getState(), blob);
}

void TestVSTHost::processAudioDeliversQueuedChanges() {
    Rig rig;
    rig.host.queueParameterChange(5, 0.1);
    rig.host.queueParameterChange(2, 0.9);
    rig.host.queueParameterChange(5, 0.7); // replaces the first
    std::vector<float> samples = ramp(32, 2);
    rig.host.processAudio(samples.data(), 32, 2);

    // One entry per id, holding the latest value, in ascending order of id.
    QCOMPARE(rig.processor->changes, (Entries{{2, 0.9}, {5, 0.7}}));
    QCOMPARE(rig.processor->problems, QStringList{});
    const ProcessData& data = rig.processor->last;
    QCOMPARE(data.processMode, int32(kRealtime));
    QCOMPARE(data.symbolicSampleSize, int32(kSample32));
    QCOMPARE(data.numSamples, 32);
    QCOMPARE(data.numInputs, 1);
    QCOMPARE(data.numOutputs, 1);
    QCOMPARE(rig.processor->lastBuses.first.numChannels, 2);
    QCOMPARE(rig.processor->lastBuses.second.numChannels, 2);
    QCOMPARE(rig.processor->lastBuses.first.silenceFlags, uint64(0));
    QCOMPARE(rig.processor->lastBuses.second.silenceFlags, uint64(0));
    QVERIFY(data.outputParameterChanges != nullptr);
    QCOMPARE(data.inputEvents, nullptr);
    QCOMPARE(rig.processor->lastContext.state, uint32(770));
    // No load set a rate for this host, so this is the rate it starts out with.
    QCOMPARE(rig.processor->lastContext.sampleRate, 48000.0);
    // The position counts the frames processed before this block, so the first block is at 0.
    QCOMPARE(rig.processor->lastContext.projectTimeSamples, int64(0));

    // The samples were overwritten, so the input is generated again to compare with.
    const std::vector<float> input = ramp(32, 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        QCOMPARE(samples[i], input[i] * 0.5f); // interleaved back in place

    // Delivered once: the next block carries no change list at all.
    samples = ramp(48000, 2);
    rig.host.processAudio(samples.data(), 48000, 2);
    // An absent list, not an empty one, is how the processor learns that nothing changed.
    QCOMPARE(rig.processor->last.inputParameterChanges, nullptr);
    QCOMPARE(rig.processor->lastContext.projectTimeSamples, int64(32)); // the block's first frame
    rig.host.processAudio(samples.data(), 8, 2);
    // The blocks before this one had 32 and 48000 frames: 48032 together.
    QCOMPARE(rig.processor->lastContext.projectTimeSamples, int64(48032));
    // 48032 frames at 48000 per second are 1.000666666... seconds; the fraction of a nanosecond is
    // dropped.
    QCOMPARE(rig.processor->lastContext.systemTime, int64(1000666666)); // nanoseconds, truncated
}

void TestVSTHost::processAudioReportsChangesBack() {
    Rig rig;
    rig.processor->reportBack = true;
    std::vector<float> samples = ramp(8, 2);
    rig.host.processAudio(samples.data(), 8, 2);
    // The value the processor put in the output list must reach the controller, so that an open
    // editor shows it.
    QCOMPARE(rig.controller->updates, (Entries{{9, 0.25}}));
    QCOMPARE(rig.processor->problems, QStringList{});
}

void TestVSTHost::processAudioLeavesOtherChannelCountsAlone() {
    Rig rig;
    rig.host.queueParameterChange(1, 0.5);
    // One channel and six: below and above the stereo layout the processor is called with.
    for (int channels : {1, 6}) {
        std::vector<float> samples = ramp(16, channels);
        rig.host.processAudio(samples.data(), 16, channels);
        QCOMPARE(samples, ramp(16, channels));
    }
    // The processor was not called at all, so the pending change could not have been used up by
    // these blocks.
    QCOMPARE(rig.processor->blocks, 0);
    std::vector<float> samples = ramp(16, 2);
    rig.host.processAudio(samples.data(), 16, 2);
    QCOMPARE(rig.processor->changes, (Entries{{1, 0.5}})); // still queued
}

void TestVSTHost::editorEditsReachProcessorAndCallback() {
    Rig rig;
    IComponentHandler* handler = VSTHostTestSeam::handler(rig.host);
    QCOMPARE(handler->beginEdit(4), kResultOk);
    QCOMPARE(handler->performEdit(4, 0.3), kResultOk); // no callback yet: only queued
    Entries told;
    // Set only after the first edit, to show that earlier edits are not reported later.
    rig.host.setParameterChangeCallback([&](std::uint32_t id, double value) { told.append({id, value}); });
    QCOMPARE(handler->performEdit(6, 0.6), kResultOk);
    QCOMPARE(handler->endEdit(4), kResultOk);
    QCOMPARE(handler->restartComponent(1), kResultOk);
    // Just one entry: starting or ending an edit and the restart request do not reach the
    // callback.
    QCOMPARE(told, (Entries{{6, 0.6}}));

    Entries replaced;
    // A new callback takes the place of the old one, so the next edit must reach this one and
    // leave the earlier list at one entry.
    rig.host.setParameterChangeCallback([&](std::uint32_t id, double value) {
        replaced.append({id, value});
    });
    handler->performEdit(6, 0.9);
    QCOMPARE(told.size(), 1);
    QCOMPARE(replaced, (Entries{{6, 0.9}}));

    std::vector<float> samples = ramp(8, 2);
    rig.host.processAudio(samples.data(), 8, 2);
    // Edits were queued whether or not a callback was set. For id 6 the later 0.9 replaced 0.6,
    // while 0.3 for id 4 was kept from before the callback existed.
    QCOMPARE(rig.processor->changes, (Entries{{4, 0.3}, {6, 0.9}}));
}

void TestVSTHost::syncStateFromUI() {
    Rig rig;
    rig.controller->editorState = "edited in the editor";
    rig.host.syncStateFromUI();
    // The bytes the controller saves are given to the component as its state, which is how changes
    // made in the editor reach the sound.
    QCOMPARE(rig.component->received, QByteArray("edited in the editor"));
}

void TestVSTHost::automatableParameters() {
    Rig rig;
    // Longer than a VST3 title can hold, so the name has to come back cut to 127 characters.
    const QString longTitle(200, QLatin1Char('x'));
    rig.controller->parameters = {{7, QStringLiteral("Gain \u0141"), 1, 0.25},
                                  {8, "Hidden", 0, 0.5},
                                  {9, "Unreadable", 1, 0.5, false},
                                  {10, longTitle, 3, 1.0}};
    const std::vector<VSTHost::VSTPluginParam> params = rig.host.getAutomatableParameters();
    // Id 8 drops out because its flags are 0 and id 9 because its information cannot be read.
    // Neither leaves a gap in the result.
    QCOMPARE(params.size(), std::size_t(2));
    QCOMPARE(params[0].id, 7u);
    QCOMPARE(params[0].name, std::string("Gain A")); // low 8 bits of U+0141
    QCOMPARE(params[0].defaultValue, 0.25f);
    QCOMPARE(params[1].id, 10u);
    QCOMPARE(params[1].name, std::string(127, 'x'));
}

void TestVSTHost::unloadReleasesInOrder() {
    {
        Rig rig;
        // Attaches again with the same three objects and adds the view and the connection points.
        // The block ends before the comparison, so the host's destructor does the unloading.
        VSTHostTestSeam::attach(rig.host, rig.component, rig.processor, rig.controller, new FakeView,
                                new FakeConnection("componentSide"), new FakeConnection("controllerSide"));
    }
    // The view goes first, as it depends on the rest. Both connection ends are disconnected before
    // either is released, so neither is told to leave a partner already gone. Processing stops
    // before the component is deactivated, and each part is terminated before its last release.
    QCOMPARE(log,
             (QStringList{"view.removed", "~view", "componentSide.disconnect", "controllerSide.disconnect",
                          "~componentSide", "~controllerSide", "processor.setProcessing(0)", "~processor",
                          "controller.terminate", "~controller", "component.setActive(0)",
                          "component.terminate", "~component"}));
}

void TestVSTHost::viewBounds() {
    VSTHost host;
    auto* view = new FakeView;
    VSTHostTestSeam::attach(host, nullptr, nullptr, nullptr, view);
    int width = 0, height = 0;
    host.getUIBounds(width, height);
    // The size is a difference of edges: 650 - 10 = 640 wide and 500 - 20 = 480 high.
    QCOMPARE(width, 640);
    QCOMPARE(height, 480);
    view->answers = false;
    // Reset to new values, so a failed query that left them alone can be told from one that
    // repeated the earlier size.
    width = height = 1;
    host.getUIBounds(width, height);
    QCOMPARE(width, 1);
    QCOMPARE(height, 1);
    host.hideUI();
    // The log has no destructor entry, so hiding detaches the view but the host keeps its
    // reference to it.
    QCOMPARE(log, QStringList{"view.removed"});
}

void TestVSTHost::referenceCounting() {
    // Derives from the real stream just to log its destruction, which shows exactly when the count
    // reaches zero.
    struct CountedStream : VSTMemoryStream {
        using VSTMemoryStream::VSTMemoryStream;
        ~CountedStream() override { note("~stream"); }
    };
    std::vector<char> target;
    auto* stream = new CountedStream(&target);
    // A new object starts with one reference, held by its creator, so this makes two.
    QCOMPARE(stream->addRef(), 2u);
    void* answer = nullptr;
    // A successful query adds a reference for the caller. This one and the next bring the count to
    // four.
    QCOMPARE(stream->queryInterface(IBStream::iid, &answer), kResultOk);
    QCOMPARE(answer, static_cast<IBStream*>(stream));
    QCOMPARE(stream->queryInterface(FUnknown::iid, &answer), kResultOk);
    QCOMPARE(answer, static_cast<IBStream*>(stream));
    // Filled with a valid pointer first, to show that a refused query sets it to null. The refusal
    // adds no reference, which is why the next release gives 3.
    answer = stream;
    QCOMPARE(stream->queryInterface(IComponent::iid, &answer), kNoInterface);
    QCOMPARE(answer, nullptr);
    QCOMPARE(stream->release(), 3u);
    QCOMPARE(stream->release(), 2u);
    QCOMPARE(stream->release(), 1u);
    QVERIFY(log.isEmpty());
    // The last release destroys the object, so the pointer must not be used after this line.
    QCOMPARE(stream->release(), 0u);
    QCOMPARE(log, QStringList{"~stream"});

    VSTHost host;
    IComponentHandler* handler = VSTHostTestSeam::handler(host);
    QCOMPARE(handler->queryInterface(IComponentHandler::iid, &answer), kResultOk);
    QCOMPARE(answer, handler);
    QCOMPARE(handler->queryInterface(IBStream::iid, &answer), kNoInterface);
    // Gives back the reference the successful query added. The refused query must not be balanced
    // by a release.
    QCOMPARE(handler->release(), 1u); // the host keeps its own reference
}

// The rows start from position 4 in a stream of 10 bytes, so moving forward by 3 gives 7 and 2
// before the end gives 8. Targets outside 0 to 10 are clamped to the nearer end instead of being
// refused.
void TestVSTHost::memoryStreamSeek_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("from the start") << int(kIBSeekSet) << qint64(6) << qint64(6);
    QTest::newRow("before the start") << int(kIBSeekSet) << qint64(-10) << qint64(0);
    QTest::newRow("beyond the end") << int(kIBSeekSet) << qint64(100) << qint64(10);
    QTest::newRow("forward") << int(kIBSeekCur) << qint64(3) << qint64(7);
    QTest::newRow("back past the start") << int(kIBSeekCur) << qint64(-100) << qint64(0);
    QTest::newRow("from the end") << int(kIBSeekEnd) << qint64(-2) << qint64(8);
    QTest::newRow("past the end") << int(kIBSeekEnd) << qint64(5) << qint64(10);
    // The call still reports success, and it gives the unchanged position 4.
    QTest::newRow("unknown mode keeps the position") << 7 << qint64(1) << qint64(4);
}

void TestVSTHost::memoryStreamSeek() {
    QFETCH(int, mode);
    QFETCH(qint64, offset);
    QFETCH(qint64, expected);
    std::vector<char> target(10, 'a');
    // The reference holder releases the stream when the test ends; the vector is declared first,
    // so it outlives the stream that points to it.
    VstRef<VSTMemoryStream> stream(new VSTMemoryStream(&target));
    int64 position = -1;
    QCOMPARE(stream->seek(4, kIBSeekSet, &position), kResultOk);
    QCOMPARE(position, int64(4));
    QCOMPARE(stream->seek(offset, mode, &position), kResultOk);
    QCOMPARE(position, int64(expected));
    // Asks again separately, to show that the seek moved the stream and did not just report a
    // number.
    QCOMPARE(stream->tell(&position), kResultOk);
    QCOMPARE(position, int64(expected));
}

void TestVSTHost::memoryStreamReadWrite() {
    std::vector<char> target{'0', '1', '2', '3', '4'};
    VstRef<VSTMemoryStream> stream(new VSTMemoryStream(&target));
    char chunk[8] = {};
    int32 count = -1;
    QCOMPARE(stream->read(chunk, 3, &count), kResultOk);
    QCOMPARE(count, 3);
    QCOMPARE(QByteArray(chunk, 3), QByteArray("012"));
    QCOMPARE(stream->read(chunk, 8, &count), kResultOk); // only what is left
    // Eight bytes were requested but two were left after the first three. A short read still
    // counts as success, and so does a read at the end with zero bytes, so callers must look at
    // the count.
    QCOMPARE(count, 2);
    QCOMPARE(stream->read(chunk, 8, &count), kResultOk);
    QCOMPARE(count, 0);
    // A negative length is treated as zero, and the count is still written.
    QCOMPARE(stream->read(chunk, -4, &count), kResultOk);
    QCOMPARE(count, 0);

    // Writing past the end grows the vector; a gap left by seeking is impossible.
    char data[] = "abcd";
    // The place for the resulting position may be null when the caller does not need it.
    stream->seek(3, kIBSeekSet, nullptr);
    QCOMPARE(stream->write(data, 4, &count), kResultOk);
    QCOMPARE(count, 4);
    // Writing starts at position 3: "ab" replaces the old "34" and "cd" is appended, which takes
    // the size from 5 to 7.
    QCOMPARE(QByteArray(target.data(), qsizetype(target.size())), QByteArray("012abcd"));
    QCOMPARE(stream->write(data, -1, &count), kResultOk);
    QCOMPARE(count, 0);
    QCOMPARE(target.size(), std::size_t(7));
    int64 position = 0;
    stream->tell(&position);
    // Reading and writing share one position. It stands just behind the written bytes, and the
    // negative write did not move it.
    QCOMPARE(position, int64(7));
}

// Defines main() for these tests, so this program is built separately from other tests that use
// the same macro.
QTEST_GUILESS_MAIN(TestVSTHost)
#include "tst_vsthost.moc"
