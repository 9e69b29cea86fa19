/*
 * Declares the abstract interfaces and plain data structs that pass between an audio plug-in and
 * its host. Every interface derives from FUnknown, so one object can offer several of them,
 * reached through queryInterface with the iid of the one wanted. An audio block travels as one
 * ProcessData, which points to the buses, the parameter changes and the transport state. Parameter
 * changes are nested: IParameterChanges hands out a queue per parameter, and each queue holds
 * points of sample offset and value.
 */
#pragma once

// The VST 3 interfaces the plug-in host talks through: only the calls the
// host makes, in its own declarations. Nothing here loads a module, and the
// interface identifiers are this editor's own (a module loader would have to
// use the plug-in ABI's tables and identifiers instead).

#include <array>
#include <cstdint>

namespace vst3 {

using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using tresult = int32;
using TBool = std::uint8_t;
using ParamID = uint32;
using ParamValue = double;
using char16 = char16_t;
using TUID = std::array<std::uint8_t, 16>;

enum : tresult {
    // Success is zero, so a tresult must be compared with kResultOk; used as a condition, it would
    // read kResultFalse as true.
    kNoInterface = -1,
    kResultOk = 0,
    kResultTrue = kResultOk,
    kResultFalse = 1,
    kInvalidArgument = 2,
};

// Lays the four words out with the highest byte first, whatever the machine's byte order. Byte 5,
// for example, comes from parts[1] shifted right by 24 - 8 * 1 = 16 bits.
constexpr TUID makeUid(uint32 a, uint32 b, uint32 c, uint32 d) {
    TUID id{};
    const uint32 parts[4] = {a, b, c, d};
    for (int i = 0; i < 16; ++i)
        id[std::size_t(i)] = std::uint8_t(parts[i / 4] >> (24 - 8 * (i % 4)));
    return id;
}

// Objects are shared by reference count and delete themselves in release().
struct FUnknown {
    // Each derived interface hides this with its own iid; one that left it out would silently
    // answer to FUnknown's.
    static constexpr TUID iid = makeUid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
    // The order of the virtual functions fixes their table slots, so caller and implementation
    // must be built from the same order, here and in the derived interfaces.
    virtual tresult queryInterface(const TUID& id, void** obj) = 0;
    virtual uint32 addRef() = 0;
    virtual uint32 release() = 0;

protected:
    // Protected and not virtual: deleting through an interface pointer does not compile, which
    // leaves release() as the way to let go, and the destructor takes no table slot.
    ~FUnknown() = default;
};

enum IStreamSeekMode : int32 { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };

struct IBStream : FUnknown {
    static constexpr TUID iid = makeUid(0x56454C4D, 0x4F524142, 0x53747265, 0x616D0001);
    virtual tresult read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
    virtual tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
    virtual tresult seek(int64 pos, int32 mode, int64* result) = 0;
    virtual tresult tell(int64* pos) = 0;

protected:
    ~IBStream() = default;
};

// Shutting down runs from the inside out: processing stops first, then setActive(0), then
// terminate(), and the last release() follows.
struct IComponent : FUnknown {
    static constexpr TUID iid = makeUid(0x56454C4D, 0x4F524143, 0x6F6D706F, 0x6E650001);
    virtual tresult terminate() = 0;
    virtual tresult setActive(TBool state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;

protected:
    ~IComponent() = default;
};

struct IParamValueQueue : FUnknown {
    static constexpr TUID iid = makeUid(0x56454C4D, 0x4F524150, 0x61726D51, 0x75650001);
    virtual ParamID getParameterId() = 0;
    virtual int32 getPointCount() = 0;
    virtual tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;
    virtual tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;

protected:
    ~IParamValueQueue() = default;
};

struct IParameterChanges : FUnknown {
    static constexpr TUID iid = makeUid(0x56454C4D, 0x4F524150, 0x61726D43, 0x686E0001);
    virtual int32 getParameterCount() = 0;
    virtual IParamValueQueue* getParameterData(int32 index) = 0;
    virtual IParamValueQueue* addParameterData(const ParamID& id, int32& index) = 0;

protected:
    ~IParameterChanges() = default;
};

// Left incomplete, so ProcessData can carry the pointers while code that sees only this
// declaration cannot call through them.
struct IEventList; // no events are sent

enum ProcessModes : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
enum SymbolicSampleSizes : int32 { kSample32 = 0, kSample64 = 1 };

struct AudioBusBuffers {
    int32 numChannels = 0;
    // One bit per channel, the lowest for channel 0: silent left and right channels give 3.
    uint64 silenceFlags = 0;
    // One pointer per channel, each to numSamples floats. There is no 64-bit counterpart, so these
    // buffers go with kSample32.
    float** channelBuffers32 = nullptr;
};

struct ProcessContext {
    // Bits to be combined in state; the two Valid flags tell whether systemTime and
    // projectTimeMusic may be read. Playing with a valid musical time is 2 | 512 = 514.
    enum StatesAndFlags : uint32 {
        kPlaying = 1 << 1,
        kSystemTimeValid = 1 << 8,
        kProjectTimeMusicValid = 1 << 9,
    };
    uint32 state = 0;
    double sampleRate = 0.0;
    int64 projectTimeSamples = 0;
    int64 systemTime = 0; // nanoseconds
    int64 continousTimeSamples = 0;
    // Counted in quarter notes, not samples: at tempo 120 and 48000 Hz, sample 96000 is 2 seconds
    // in, which is 4.0 here.
    double projectTimeMusic = 0.0;
    double barPositionMusic = 0.0;
    double cycleStartMusic = 0.0;
    double cycleEndMusic = 0.0;
    double tempo = 0.0;
    int32 timeSigNumerator = 0;
    int32 timeSigDenominator = 0;
    int32 samplesToNextClock = 0;
};

// The pointers are plain and nothing here frees them, so whoever fills the struct must keep the
// buses, changes and context alive until process() returns. The defaults describe an empty block
// with no buses.
struct ProcessData {
    int32 processMode = kRealtime;
    int32 symbolicSampleSize = kSample32;
    int32 numSamples = 0;
    int32 numInputs = 0;
    int32 numOutputs = 0;
    AudioBusBuffers* inputs = nullptr;
    AudioBusBuffers* outputs = nullptr;
    IParameterChanges* inputParameterChanges = nullptr;
    IParameterChanges* outputParameterChanges = nullptr;
    IEventList* inputEvents = nullptr;
    IEventList* outputEvents = nullptr;
    ProcessContext* processContext = nullptr;
};

struct IAudioProcessor : FUnknown {
    static constexpr TUID iid = makeUid(0x56454C4D, 0x4F524141, 0x7564696F, 0x50720001);
    virtual tresult setProcessing(TBool state) = 0;
    virtual tresult process(ProcessData& data) = 0;

protected:
    ~IAudioProcessor() = default;
};

struct ParameterInfo {
    enum ParameterFlags : int32 { kCanAutomate = 1 << 0 };
    ParamID id = 0;
    char16 title[128] = {};
    char16 shortTitle[128] = {};
    char16 units[128] = {};
    // Zero means a continuous parameter; otherwise there are stepCount + 1 discrete values, so 1
    // is a switch.
    int32 stepCount = 0;
    ParamValue defaultNormalizedValue = 0.0;
    int32 unitId = 0;
    int32 flags = 0;
};

struct IEditController : FUnknown {
    static constexpr TUID iid = makeUid(0x56454C4D, 0x4F524145, 0x64697443, 0x746C0001);
    virtual tresult terminate() = 0;
    // Takes the state written by the component, not the controller's own. A stream just filled by
    // IComponent::getState has to be moved back to its start first, or reading begins at its end.
    virtual tresult setComponentState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
    virtual int32 getParameterCount() = 0;
    virtual tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
    virtual ParamValue getParamNormalized(ParamID id) = 0;
    virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;

protected:
    ~IEditController() = default;
};

// Holds edges rather than a size: the width is right - left and the height bottom - top.
struct ViewRect {
    int32 left = 0;
    int32 top = 0;
    int32 right = 0;
    int32 bottom = 0;
};

struct IPlugView : FUnknown {
    static constexpr TUID iid = makeUid(0x56454C4D, 0x4F524150, 0x6C756756, 0x69650001);
    virtual tresult removed() = 0;
    virtual tresult getSize(ViewRect* size) = 0;

protected:
    ~IPlugView() = default;
};

struct IConnectionPoint : FUnknown {
    static constexpr TUID iid = makeUid(0x56454C4D, 0x4F524143, 0x6F6E6E65, 0x63740001);
    virtual tresult disconnect(IConnectionPoint* other) = 0;

protected:
    ~IConnectionPoint() = default;
};

// Calls run the other way here: the host implements this and the plug-in's controller calls it. A
// user's gesture arrives as beginEdit, any number of performEdit calls, then endEdit for the same
// id.
struct IComponentHandler : FUnknown {
    static constexpr TUID iid = makeUid(0x56454C4D, 0x4F524148, 0x616E646C, 0x65720001);
    virtual tresult beginEdit(ParamID id) = 0;
    virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult endEdit(ParamID id) = 0;
    virtual tresult restartComponent(int32 flags) = 0;

protected:
    ~IComponentHandler() = default;
};

} // namespace vst3
