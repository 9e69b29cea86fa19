/*
 * Drives one plug-in's component, controller and processor: teardown, saved state, parameter
 * changes and audio blocks. Editor edits and restored values both land in pendingChanges under
 * paramMutex, and the next processAudio() hands them to the processor; values it reports back go
 * to the controller. getState() writes the component's bytes followed by a trailer of parameter
 * values, which setState() splits off again. With no plug-in attached, null checks turn these
 * calls into no-ops or empty results.
 */
#include "playback/VSTHost.h"

#include "playback/VSTComponentHandler.h"
#include "playback/VSTMemoryStream.h"

#include <QtEndian>

#include <cstring>

using namespace vst3;

namespace {

// Trailer layout, little-endian: magic, count, then a 4-byte id and an 8-byte value for each
// entry, and last the size of the whole trailer. Two entries take 8 + 24 + 4 = 36 bytes. The size
// stands at the end so that the trailer can be found from the blob's end, whatever the length of
// the component's state before it.
constexpr std::uint32_t kTrailerMagic = 0x5E1D0000;
constexpr std::size_t kTrailerHeader = 8; // magic and count
constexpr std::size_t kTrailerEntry = 12; // id and value
constexpr std::size_t kTrailerFooter = 4; // size
constexpr double kHostSampleRate = 48000.0;

// One parameter's change within a block: a single point at the block's start.
class SimpleValueQueue : public VstObject<IParamValueQueue> {
public:
    SimpleValueQueue(ParamID id, ParamValue value) : id(id), value(value) {}
    ParamID getParameterId() override { return id; }
    int32 getPointCount() override { return 1; }
    tresult getPoint(int32 index, int32& sampleOffset, ParamValue& pointValue) override {
        if (index != 0)
            return kResultFalse;
        sampleOffset = 0;
        pointValue = value;
        return kResultOk;
    }
    // There is room for one point, so a later one replaces the earlier and its sample offset is
    // dropped. When a processor writes several points to one queue, the last one added remains.
    tresult addPoint(int32, ParamValue pointValue, int32& index) override {
        value = pointValue;
        index = 0;
        return kResultOk;
    }

private:
    ParamID id;
    ParamValue value;
};

// Owns its queues and releases each in the destructor. The pointers it hands out carry no extra
// reference, so they must not be used after this object is gone.
class SimpleParameterChanges : public VstObject<IParameterChanges> {
public:
    ~SimpleParameterChanges() override {
        for (IParamValueQueue* queue : queues)
            queue->release();
    }
    int32 getParameterCount() override { return int32(queues.size()); }
    IParamValueQueue* getParameterData(int32 index) override {
        return index >= 0 && index < getParameterCount() ? queues[std::size_t(index)] : nullptr;
    }
    IParamValueQueue* addParameterData(const ParamID& id, int32& index) override {
        queues.push_back(new SimpleValueQueue(id, 0.0));
        index = getParameterCount() - 1;
        return queues.back();
    }

private:
    std::vector<IParamValueQueue*> queues;
};

// Does no bounds check: the caller makes sure that four bytes lie at the offset.
std::uint32_t readU32(const std::vector<char>& bytes, std::size_t at) {
    return qFromLittleEndian<quint32>(bytes.data() + at);
}

double readF64(const std::vector<char>& bytes, std::size_t at) {
    // The byte order is settled on the integer bits, and memcpy then moves them into the double
    // unchanged.
    const quint64 bits = qFromLittleEndian<quint64>(bytes.data() + at);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void appendU32(std::vector<char>& bytes, std::uint32_t value) {
    char le[4];
    qToLittleEndian<quint32>(value, le);
    bytes.insert(bytes.end(), le, le + 4);
}

void appendF64(std::vector<char>& bytes, double value) {
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    char le[8];
    qToLittleEndian<quint64>(bits, le);
    bytes.insert(bytes.end(), le, le + 8);
}

// The size of the parameter trailer the blob ends with, or 0 without one.
std::size_t trailerSizeOf(const std::vector<char>& blob) {
    const std::size_t minimum = kTrailerHeader + kTrailerFooter;
    if (blob.size() < minimum)
        return 0;
    // The last four bytes are taken as a size only if it is at least 12, fits in the blob and
    // leads back to the magic. In a 100-byte blob ending in 36, the magic must stand at 64. If a
    // check fails, the whole blob counts as component state.
    const std::size_t size = readU32(blob, blob.size() - kTrailerFooter);
    if (size < minimum || size > blob.size())
        return 0;
    return readU32(blob, blob.size() - size) == kTrailerMagic ? size : 0;
}

} // namespace

VSTHost::VSTHost()
    : componentHandler(new VSTComponentHandler(this, [this](std::uint32_t id, double value) {
          // The member is looked up at each edit, so a callback set or replaced after construction
          // takes effect.
          if (parameterChangeCallback)
              parameterChangeCallback(id, value);
      })) {}

VSTHost::~VSTHost() {
    unloadPlugin();
    // Released after unloadPlugin(), which still makes calls on the controller this handler is
    // meant for.
    componentHandler->release();
}

bool VSTHost::loadPlugin(const std::string& path, double sampleRate) {
    (void)sampleRate;
    unloadPlugin();
    pluginPath = path;
    return false; // no plug-in module is ever loaded
}

// Takes the parts down from the outside in: view, connections, processor, controller, component.
// Pointers are cleared as they are released, so a second call, as from loadPlugin() and then the
// destructor, does nothing more.
void VSTHost::unloadPlugin() {
    if (view) {
        view->removed();
        view->release();
        view = nullptr;
    }
    // Both sides are told to disconnect while both are still held; the release follows in the
    // loop, which also handles the case where just one exists.
    if (componentConnection && controllerConnection) {
        componentConnection->disconnect(controllerConnection);
        controllerConnection->disconnect(componentConnection);
    }
    for (IConnectionPoint** point : {&componentConnection, &controllerConnection}) {
        if (*point)
            (*point)->release();
        *point = nullptr;
    }
    if (processor) {
        // Processing is switched off before the component is made inactive below, the order VST 3
        // prescribes.
        processor->setProcessing(false);
        processor->release();
        processor = nullptr;
    }
    if (controller) {
        controller->terminate();
        controller->release();
        controller = nullptr;
    }
    if (component) {
        component->setActive(false);
        component->terminate();
        component->release();
        component = nullptr;
    }
}

void VSTHost::showUI(void* parent) {
    (void)parent;
}

void VSTHost::hideUI() {
    if (view)
        view->removed();
}

// Without a view, or when it reports no size, width and height keep the caller's values.
void VSTHost::getUIBounds(int& width, int& height) {
    ViewRect rect;
    if (view && view->getSize(&rect) == kResultOk) {
        width = rect.right - rect.left;
        height = rect.bottom - rect.top;
    }
}

void VSTHost::setState(const std::vector<char>& blob) {
    if (blob.empty())
        return;
    // A copy, since the trailer is cut off it and the stream needs a buffer that is not const.
    std::vector<char> state = blob;
    if (const std::size_t trailer = trailerSizeOf(state)) {
        queueTrailerEntries(state, trailer);
        state.resize(state.size() - trailer);
    }
    // The component gets its own bytes without the trailer. A blob that is nothing but a trailer
    // leaves its state alone.
    if (!state.empty() && component)
        restoreComponentState(state);
}

// Entries are read only as far as they lie inside the trailer, whatever its count says.
void VSTHost::queueTrailerEntries(const std::vector<char>& blob, std::size_t trailerSize) {
    const std::size_t start = blob.size() - trailerSize;
    const std::size_t entriesEnd = blob.size() - kTrailerFooter;
    const std::uint32_t count = readU32(blob, start + 4);
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t at = start + kTrailerHeader + k * kTrailerEntry;
        // In a 100-byte blob with a 36-byte trailer, entries start at 72 and 84 and end at 96. A
        // third would reach 108, so the loop stops there even if the count is larger.
        if (at + kTrailerEntry > entriesEnd)
            break;
        const std::uint32_t id = readU32(blob, at);
        const double value = readF64(blob, at + 4);
        // The queue brings the value to the processor with the next block; the call below sets it
        // in the controller at once.
        queueParameterChange(id, value);
        if (controller)
            controller->setParamNormalized(id, value);
    }
}

// The stream works on the given vector through a pointer, so the vector must outlive it.
void VSTHost::restoreComponentState(std::vector<char>& state) {
    VstRef<VSTMemoryStream> stream(new VSTMemoryStream(&state));
    component->setState(stream.get());
    if (controller) {
        // The component has moved the read position, so the controller needs the stream rewound to
        // see the same bytes.
        stream->seek(0, kIBSeekSet, nullptr);
        controller->setComponentState(stream.get());
    }
}

std::vector<char> VSTHost::getState() {
    std::vector<char> blob;
    if (component) {
        VstRef<VSTMemoryStream> stream(new VSTMemoryStream(&blob));
        component->getState(stream.get());
    }
    if (controller)
        appendTrailer(blob);
    return blob;
}

// Count and size describe the entries actually written: a parameter whose
// information cannot be read is left out without making the trailer unreadable.
void VSTHost::appendTrailer(std::vector<char>& blob) {
    // Collected first because the count is written ahead of the entries and is known only after
    // each parameter has been asked.
    std::vector<std::pair<ParamID, ParamValue>> entries;
    const int32 count = controller->getParameterCount();
    for (int32 i = 0; i < count; ++i) {
        ParameterInfo info;
        if (controller->getParameterInfo(i, info) == kResultOk)
            entries.emplace_back(info.id, controller->getParamNormalized(info.id));
    }
    appendU32(blob, kTrailerMagic);
    appendU32(blob, std::uint32_t(entries.size()));
    for (const auto& [id, value] : entries) {
        appendU32(blob, id);
        appendF64(blob, value);
    }
    // The size counts itself too, as trailerSizeOf() measures back from the blob's very end.
    appendU32(blob, std::uint32_t(entries.size() * kTrailerEntry + kTrailerHeader + kTrailerFooter));
}

// Copies the controller's state into the component through a memory stream, rewound between
// writing and reading. If the controller does not deliver its state, the component is left as it
// was.
void VSTHost::syncStateFromUI() {
    if (!controller || !component)
        return;
    std::vector<char> bytes;
    VstRef<VSTMemoryStream> stream(new VSTMemoryStream(&bytes));
    if (controller->getState(stream.get()) == kResultOk) {
        stream->seek(0, kIBSeekSet, nullptr);
        component->setState(stream.get());
    }
}

void VSTHost::queueParameterChange(std::uint32_t id, double value) {
    std::lock_guard lock(paramMutex);
    // One value is kept for each id, so of several edits between two blocks the last one wins.
    pendingChanges[id] = value;
}

void VSTHost::setParameterChangeCallback(std::function<void(std::uint32_t, double)> callback) {
    parameterChangeCallback = std::move(callback);
}

// Processes interleaved stereo in place. With no processor, another channel count, a null buffer
// or no frames, the buffer stays as it is.
void VSTHost::processAudio(float* buffer, int frames, int channels) {
    if (!processor || channels != 2 || !buffer || frames <= 0)
        return;
    const std::size_t n = std::size_t(frames);
    for (std::vector<float>* channel : {&inputLeft, &inputRight, &outputLeft, &outputRight})
        channel->resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        inputLeft[i] = buffer[2 * i];
        inputRight[i] = buffer[2 * i + 1];
    }
    // A plug-in that writes nothing passes the audio through.
    outputLeft = inputLeft;
    outputRight = inputRight;

    VstRef<SimpleParameterChanges> inputChanges(new SimpleParameterChanges);
    VstRef<SimpleParameterChanges> outputChanges(new SimpleParameterChanges);
    {
        // The lock covers just the hand-over and is released before the plug-in runs, so an edit
        // need not wait for process(). An edit that arrives after this goes into the next block.
        std::lock_guard lock(paramMutex);
        for (const auto& [id, value] : pendingChanges) {
            int32 index = 0;
            int32 point = 0;
            inputChanges->addParameterData(id, index)->addPoint(0, value, point);
        }
        pendingChanges.clear();
    }

    float* inputs[2] = {inputLeft.data(), inputRight.data()};
    float* outputs[2] = {outputLeft.data(), outputRight.data()};
    AudioBusBuffers inputBus{2, 0, inputs};
    AudioBusBuffers outputBus{2, 0, outputs};
    ProcessContext context;
    context.state =
        ProcessContext::kPlaying | ProcessContext::kSystemTimeValid | ProcessContext::kProjectTimeMusicValid;
    context.sampleRate = kHostSampleRate;
    context.projectTimeSamples = processedSamples;
    // Nanoseconds derived from the samples processed so far: 24000 samples at 48000 Hz give
    // 500,000,000. Both times describe the start of the block, as the counter advances after
    // process().
    context.systemTime = int64(double(processedSamples) / kHostSampleRate * 1e9);

    ProcessData data;
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = frames;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inputBus;
    data.outputs = &outputBus;
    // A null pointer tells the processor that no parameter changed in this block.
    data.inputParameterChanges = inputChanges->getParameterCount() > 0 ? inputChanges.get() : nullptr;
    data.outputParameterChanges = outputChanges.get();
    data.processContext = &context;
    processor->process(data);

    if (controller)
        applyOutputChanges(*outputChanges);
    processedSamples += frames;
    for (std::size_t i = 0; i < n; ++i) {
        buffer[2 * i] = outputLeft[i];
        buffer[2 * i + 1] = outputRight[i];
    }
}

// Values the processor reports back: the last point of each queue reaches the controller.
void VSTHost::applyOutputChanges(IParameterChanges& changes) {
    for (int32 i = 0; i < changes.getParameterCount(); ++i) {
        IParamValueQueue* queue = changes.getParameterData(i);
        if (!queue || queue->getPointCount() < 1)
            continue;
        int32 offset = 0;
        ParamValue value = 0.0;
        if (queue->getPoint(queue->getPointCount() - 1, offset, value) == kResultOk)
            controller->setParamNormalized(queue->getParameterId(), value);
    }
}

std::vector<VSTHost::VSTPluginParam> VSTHost::getAutomatableParameters() {
    std::vector<VSTPluginParam> params;
    if (!controller)
        return params;
    const int32 count = controller->getParameterCount();
    for (int32 i = 0; i < count; ++i) {
        ParameterInfo info;
        // A parameter whose information cannot be read is left out, just like one that cannot be
        // automated, so positions in the result may differ from the controller's indices.
        if (controller->getParameterInfo(i, info) != kResultOk || !(info.flags & ParameterInfo::kCanAutomate))
            continue;
        VSTPluginParam param;
        param.id = info.id;
        // Stops at the terminating zero or after 127 characters and keeps the low byte of each
        // 16-bit unit.
        for (std::size_t c = 0; c < 127 && info.title[c] != 0; ++c)
            param.name.push_back(char(info.title[c] & 0xFF));
        param.defaultValue = float(info.defaultNormalizedValue);
        params.push_back(std::move(param));
    }
    return params;
}
