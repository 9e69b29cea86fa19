// A clip's stored VST3 effects keep their places: slot k of the live chain is
// the clip's k-th effect with its state and automation lanes, in playback and
// in export alike, an effect whose module does not load leaves its slot
// empty, and the chain is built once, not per block. Modules are never
// loaded, so in-process fakes stand in for the ones that do.
#include "export/ExportAudioMix.h"
#include "export/ExportFrameAssembler.h"
#include "model/TimelineModel.h"
#include "playback/AudioDecoder.h"
#include "playback/AudioMixer.h"
#include "playback/AudioPluginChain.h"
#include "playback/VSTHost.h"
#include "playback/VstObject.h"
#include "support/TestSupport.h"

#include <QtEndian>
#include <QtTest>

#include <cstring>
#include <mutex>

using namespace vst3;

struct VSTHostTestSeam {
    static void attach(VSTHost& host, IAudioProcessor* processor) { host.processor = processor; }
};

namespace {

// What the fake processors were given, block by block: "<plug-in> id=value ...".
struct Log {
    std::mutex mutex;
    QStringList blocks;
    int hostsMade = 0;

    void add(const QString& line) {
        std::lock_guard lock(mutex);
        blocks.append(line);
    }
    QStringList take() {
        std::lock_guard lock(mutex);
        return std::exchange(blocks, {});
    }
};
Log* recording = nullptr;

class RecordingProcessor : public VstObject<IAudioProcessor> {
public:
    explicit RecordingProcessor(QString name) : name(std::move(name)) {}
    tresult setProcessing(TBool) override { return kResultOk; }
    tresult process(ProcessData& data) override {
        QStringList changes;
        if (IParameterChanges* in = data.inputParameterChanges) {
            for (int32 i = 0; i < in->getParameterCount(); ++i) {
                IParamValueQueue* queue = in->getParameterData(i);
                int32 offset = 0;
                ParamValue value = 0.0;
                queue->getPoint(0, offset, value);
                changes.append(QStringLiteral("%1=%2").arg(queue->getParameterId()).arg(value));
            }
        }
        changes.sort();
        recording->add(name + " " + changes.join(' '));
        return kResultOk;
    }
    QString name;
};

// Loads every module but those named "missing", as a fake that logs its blocks.
std::unique_ptr<VSTHost> fakeLoader(const std::string& path, const QByteArray& state) {
    if (QString::fromStdString(path).contains("missing"))
        return nullptr;
    auto host = std::make_unique<VSTHost>();
    host->loadPlugin(path, 48000.0);
    VSTHostTestSeam::attach(*host, new RecordingProcessor(QFileInfo(QString::fromStdString(path)).baseName()));
    host->setState(std::vector<char>(state.begin(), state.end()));
    ++recording->hostsMade;
    return host;
}

// A state without the plug-in's own part, whose trailer restores one parameter.
QByteArray stateRestoring(quint32 id, double value) {
    QByteArray blob;
    const auto u32 = [&](quint32 v) {
        char le[4];
        qToLittleEndian<quint32>(v, le);
        blob.append(le, 4);
    };
    u32(0x5E1D0000);
    u32(1);
    u32(id);
    quint64 bits;
    std::memcpy(&bits, &value, 8);
    char le[8];
    qToLittleEndian<quint64>(bits, le);
    blob.append(le, 8);
    u32(24);
    return blob;
}

ClipEffect vst3Effect(const QString& path, const QByteArray& state, const QString& lane, double value) {
    ClipEffect effect;
    effect.type = EffectType::Vst3Plugin;
    effect.vst3Path = path;
    effect.vst3State = state;
    effect.customParams.insert(lane, AnimatableProperty(value));
    return effect;
}

// One clip from 10 s: a module that does not load, then two that do.
TimelineModel pluginProject() {
    TimelineModel model;
    model.resetForNewProject();
    const int media = model.addMedia(TestSupport::mediaPath("tone.wav"), 2.0);
    Clip clip;
    clip.id = model.nextClipId++;
    clip.mediaId = media;
    clip.type = ClipType::Audio;
    clip.start = 10.0;
    clip.duration = 1.0;
    clip.effects = {vst3Effect("/plugins/missing.vst3", stateRestoring(50, 0.5), "VST_5_Lost", 0.5),
                    vst3Effect("/plugins/first.vst3", stateRestoring(100, 0.125), "VST_1_Gain", 0.25),
                    vst3Effect("/plugins/second.vst3", stateRestoring(200, 0.375), "VST_2_Mix", 0.75)};
    model.clips.append(clip);
    model.finishEdit();
    return model;
}

const QStringList firstBlock{"first 100=0.125 1=0.25", "second 200=0.375 2=0.75"};
const QStringList laterBlock{"first 1=0.25", "second 2=0.75"};

} // namespace

class TestAudioPluginChain : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void withoutModulesEverySlotStaysEmpty();
    void playbackKeepsSlotsInPlaceAndBuildsOnce();
    void exportKeepsSlotsInPlaceAndBuildsOnce();
    void changedEffectsRebuildTheChain();

private:
    Log recorded;
};

void TestAudioPluginChain::init() {
    recording = &recorded;
    recorded.take();
    recorded.hostsMade = 0;
    AudioPluginChain::setHostLoader(&fakeLoader);
}

void TestAudioPluginChain::cleanup() {
    AudioPluginChain::setHostLoader(nullptr);
    recording = nullptr;
}

void TestAudioPluginChain::withoutModulesEverySlotStaysEmpty() {
    AudioPluginChain::setHostLoader(nullptr); // the real host: no module loads
    AudioRenderClip clip;
    clip.vstPaths = {"/plugins/first.vst3", "/plugins/second.vst3"};
    clip.vstStates = {QByteArray("a"), QByteArray("b")};
    const AudioPluginChain chain(clip);
    QCOMPARE(chain.slotCount(), std::size_t(2));
    QVERIFY(!chain.host(0) && !chain.host(1));
    QVERIFY(chain.isBuiltFor(clip));
}

void TestAudioPluginChain::playbackKeepsSlotsInPlaceAndBuildsOnce() {
    const TimelineModel model = pluginProject();
    AudioDecoder engine;
    engine.updateTimeline(&model);
    std::vector<std::int16_t> block(std::size_t(AudioDecoder::kBlockFrames) * 2);
    const std::int64_t start = AudioMixer::secondsToSamples(10.0);

    engine.mixBlock(start, block.data());
    QCOMPARE(recorded.take(), firstBlock);
    QCOMPARE(recorded.hostsMade, 2);
    engine.mixBlock(start + AudioDecoder::kBlockFrames, block.data());
    QCOMPARE(recorded.take(), laterBlock);
    QCOMPARE(recorded.hostsMade, 2); // no host made after the first block

    // A live edit of the clip's third effect reaches the third effect's host.
    engine.updateLiveVSTParam(1, 2, 7, 0.5);
    engine.mixBlock(start + 2 * AudioDecoder::kBlockFrames, block.data());
    QCOMPARE(recorded.take(), (QStringList{"first 1=0.25", "second 2=0.75 7=0.5"}));
}

void TestAudioPluginChain::exportKeepsSlotsInPlaceAndBuildsOnce() {
    const TimelineModel model = pluginProject();
    ExportFrameAssembler assembler(model, 64, 36);
    ExportAudioMix mix(model, assembler, 30, 1024, [](const std::uint8_t*, int, std::int64_t) {});
    for (int i = 300; i < 303; ++i) { // the clip's first three frames
        assembler.startFrame(i / 30.0);
        mix.mixFrameAudio(i);
        assembler.endFrame();
    }
    QCOMPARE(recorded.take(), firstBlock + laterBlock + laterBlock);
    QCOMPARE(recorded.hostsMade, 2);
}

void TestAudioPluginChain::changedEffectsRebuildTheChain() {
    TimelineModel model = pluginProject();
    AudioDecoder engine;
    engine.updateTimeline(&model);
    std::vector<std::int16_t> block(std::size_t(AudioDecoder::kBlockFrames) * 2);
    const std::int64_t start = AudioMixer::secondsToSamples(10.0);
    engine.mixBlock(start, block.data());
    recorded.take();

    // The same effects again: the chain stays.
    engine.updateTimeline(&model);
    engine.mixBlock(start, block.data());
    QCOMPARE(recorded.hostsMade, 2);
    QCOMPARE(recorded.take(), laterBlock);

    // The two loaded effects swap places: both are built anew, in the new order.
    std::swap(model.clips[0].effects[1], model.clips[0].effects[2]);
    engine.updateTimeline(&model);
    engine.mixBlock(start, block.data());
    QCOMPARE(recorded.hostsMade, 4);
    QCOMPARE(recorded.take(), (QStringList{"second 200=0.375 2=0.75", "first 100=0.125 1=0.25"}));
}

QTEST_GUILESS_MAIN(TestAudioPluginChain)
#include "tst_audiopluginchain.moc"
