/*
 * Checks the video plug-in host without a real module, by writing plain functions of this test
 * into the host's entry points. Those functions record their calls in file-level variables, which
 * the tests then compare with what they passed to the host. The tests cover a host with nothing
 * attached, the calls passed on to a plug-in, the message printed when a load fails, and the
 * release of the plug-in. The shared variables are reset before a test runs, so the counts in a
 * test start from zero.
 */
#include "playback/VideoPluginHost.h"

#include <QtTest>

#include <cstdio>
#include <functional>
#include <unistd.h>

// Stands in for a loaded module: sets the host's entry points to functions
// of this test.
struct VideoPluginHostTestSeam {
    // Overwrites all five entry points, so a null argument leaves that entry unset. That is how a
    // partly equipped plug-in is built further down.
    static void attach(VideoPluginHost& host, VideoPluginHost::GetNameEntry name,
                       VideoPluginHost::GetParameterCountEntry count,
                       VideoPluginHost::GetParameterInfoEntry info, VideoPluginHost::ProcessFrameEntry frame,
                       VideoPluginHost::UnloadEntry unload) {
        host.getNameEntry = name;
        host.getParameterCountEntry = count;
        host.getParameterInfoEntry = info;
        host.processFrameEntry = frame;
        host.unloadEntry = unload;
    }
};

namespace {

// File-level state, because the entry points are plain function pointers and cannot carry an
// object or a capture.
int unloads = 0;
int frameCalls = 0;
int parameterCount = 2;
const char* pluginName = "Glow";
struct FrameCall {
    unsigned char* rgba = nullptr;
    int width = 0;
    int height = 0;
    const float* params = nullptr;
    float time = 0.0f;
} lastFrame;

const char* nameEntry() {
    return pluginName;
}
int countEntry() {
    return parameterCount;
}
// The values depend on the index, so swapped or repeated parameters show up: index 1 gives no
// name, a range of 1 to 11 and a default of 1.5.
void infoEntry(int index, PluginParamInfo* info) {
    info->name = index == 0 ? "Strength" : nullptr;
    info->minValue = float(index);
    info->maxValue = 10.0f + float(index);
    info->defaultValue = 0.5f + float(index);
}
// Keeps the pointers exactly as received, so a test can tell the caller's own buffers from copies.
// Inverting the first byte proves that the write lands in the caller's memory.
void frameEntry(unsigned char* rgba, int width, int height, const float* params, float time) {
    ++frameCalls;
    lastFrame = {rgba, width, height, params, time};
    rgba[0] = 255 - rgba[0];
}
void unloadEntry() {
    ++unloads;
}

void attachAll(VideoPluginHost& host) {
    VideoPluginHostTestSeam::attach(host, nameEntry, countEntry, infoEntry, frameEntry, unloadEntry);
}

// What a call writes to the standard error stream.
QByteArray standardErrorOf(const std::function<void()>& call) {
    QTemporaryFile file;
    if (!file.open())
        return {};
    // Empties the C buffer first, so text written before the call goes to the real stream and not
    // into the capture.
    std::fflush(stderr);
    const int saved = dup(2);
    // Redirects at descriptor level, which catches output whichever library function wrote it. The
    // saved duplicate is what makes it possible to restore the stream afterwards.
    dup2(file.handle(), 2);
    call();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    // The duplicated descriptor shares its offset with the file, so the writes left it at the end;
    // without rewinding, nothing would be read.
    file.seek(0);
    return file.readAll();
}

std::vector<unsigned char> pattern() {
    // Four bytes per pixel, 4 by 2 pixels: 32 bytes. The largest value is 31 * 7 = 217, so no byte
    // wraps, and the first byte is 0.
    std::vector<unsigned char> pixels(4 * 4 * 2);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>(i * 7);
    return pixels;
}

const QByteArray kFailure = "[VideoPluginHost] Valid ProcessVideoFrame export not found in DLL.\n";

} // namespace

class TestVideoPluginHost : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and again before each data row, so a row cannot
    // inherit counts or a changed name.
    void init() {
        unloads = 0;
        frameCalls = 0;
        parameterCount = 2;
        pluginName = "Glow";
    }
    void loadAlwaysFailsWithItsMessage_data();
    void loadAlwaysFailsWithItsMessage();
    void emptyHostDoesNothing();
    void parametersFromTheEntryPoints_data();
    void parametersFromTheEntryPoints();
    void processFrameCallsTheEntryWithData();
    void nameFromTheEntryPoint();
    void loadAndUnloadReleaseEveryEntryPoint();
    void destructorReleasesThePlugin();
};

void TestVideoPluginHost::loadAlwaysFailsWithItsMessage_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("missing") << QStringLiteral("/nonexistent/effect.so");
    QTest::newRow("empty") << QString();
    QTest::newRow("an existing file") << QCoreApplication::applicationFilePath();
}

void TestVideoPluginHost::loadAlwaysFailsWithItsMessage() {
    QFETCH(QString, path);
    VideoPluginHost host;
    // Starts as true, so the check below passes only if the call really returned false.
    bool loaded = true;
    QCOMPARE(standardErrorOf([&] { loaded = host.loadPlugin(path.toStdString()); }), kFailure);
    QVERIFY(!loaded);
    QCOMPARE(standardErrorOf([&] { loaded = host.loadPlugin(path.toStdString()); }),
             kFailure); // on every call
    QVERIFY(!loaded);
    QVERIFY(!host.hasFrameFunction());
}

void TestVideoPluginHost::emptyHostDoesNothing() {
    VideoPluginHost host;
    QCOMPARE(host.getPluginName(), std::string("Native Video Plugin"));
    QVERIFY(host.getParameters().empty());
    QVERIFY(!host.hasFrameFunction());
    std::vector<unsigned char> pixels = pattern();
    // The buffer must come back unchanged even though valid data and parameters are given, since
    // there is no frame entry to call.
    host.processFrame(pixels.data(), 4, 2, 1.5f, {1.0f, 2.0f});
    QCOMPARE(pixels, pattern());
    host.processFrame(nullptr, 4, 2, 0.0f, {});
    host.unloadPlugin();
    QCOMPARE(unloads, 0);
}

void TestVideoPluginHost::parametersFromTheEntryPoints_data() {
    QTest::addColumn<int>("count");
    QTest::newRow("two") << 2;
    QTest::newRow("none") << 0;
    // A negative count from a plug-in must give an empty list: std::max(-3, 0) is 0.
    QTest::newRow("negative") << -3;
}

void TestVideoPluginHost::parametersFromTheEntryPoints() {
    QFETCH(int, count);
    parameterCount = count;
    VideoPluginHost host;
    attachAll(host);
    const std::vector<VideoPluginHost::PluginParam> params = host.getParameters();
    QCOMPARE(int(params.size()), std::max(count, 0));
    if (count == 2) {
        QCOMPARE(params[0].name, std::string("Strength"));
        QCOMPARE(params[1].name, std::string("Param")); // the plug-in gave no name
        QCOMPARE(params[1].minValue, 1.0f);
        QCOMPARE(params[1].maxValue, 11.0f);
        QCOMPARE(params[1].defaultValue, 1.5f);
    }
    // Without the information entry there is no list at all.
    VideoPluginHost partial;
    // The count entry alone would promise two parameters, but nothing could describe them.
    VideoPluginHostTestSeam::attach(partial, nullptr, countEntry, nullptr, nullptr, nullptr);
    QVERIFY(partial.getParameters().empty());
}

void TestVideoPluginHost::processFrameCallsTheEntryWithData() {
    VideoPluginHost host;
    attachAll(host);
    QVERIFY(host.hasFrameFunction());
    std::vector<unsigned char> pixels = pattern();
    const std::vector<float> values{0.25f, 4.0f};
    host.processFrame(pixels.data(), 4, 2, 2.5f, values);
    QCOMPARE(frameCalls, 1);
    // Comparing addresses, not contents, shows that the host passes the caller's buffer on without
    // a copy. The parameter values are checked the same way.
    QCOMPARE(lastFrame.rgba, pixels.data());
    QCOMPARE(lastFrame.width, 4);
    QCOMPARE(lastFrame.height, 2);
    QCOMPARE(lastFrame.params, values.data());
    QCOMPARE(lastFrame.time, 2.5f);
    QCOMPARE(int(pixels[0]), 255); // changed in place

    host.processFrame(nullptr, 4, 2, 2.5f, values);
    QCOMPARE(frameCalls, 1); // no data, no call
    host.processFrame(pixels.data(), 4, 2, 0.0f, {});
    // An empty parameter list reaches the plug-in as a null pointer.
    QCOMPARE(lastFrame.params, nullptr);
}

void TestVideoPluginHost::nameFromTheEntryPoint() {
    VideoPluginHost host;
    attachAll(host);
    QCOMPARE(host.getPluginName(), std::string("Glow"));
    // Changing the name between two queries also shows that the host asks the plug-in again
    // instead of keeping the first answer.
    pluginName = nullptr;
    QCOMPARE(host.getPluginName(), std::string("Native Video Plugin"));
}

// After the plug-in released itself, none of its entry points may be called.
void TestVideoPluginHost::loadAndUnloadReleaseEveryEntryPoint() {
    VideoPluginHost host;
    attachAll(host);
    // The load fails, yet the plug-in held before is released: the old one goes first, whatever
    // becomes of the new one.
    QCOMPARE(standardErrorOf([&] { QVERIFY(!host.loadPlugin("/nonexistent.so")); }), kFailure);
    QCOMPARE(unloads, 1);
    QVERIFY(!host.hasFrameFunction());
    QVERIFY(host.getParameters().empty());
    QCOMPARE(host.getPluginName(), std::string("Native Video Plugin"));

    attachAll(host);
    host.unloadPlugin();
    QCOMPARE(unloads, 2);
    QVERIFY(host.getParameters().empty());
    // A second unload has no entry left to call, so the count stays at 2.
    host.unloadPlugin();
    QCOMPARE(unloads, 2);
}

// The inner blocks end the host's lifetime before the count is read, so the destructor's own
// release is included.
void TestVideoPluginHost::destructorReleasesThePlugin() {
    {
        VideoPluginHost host;
        attachAll(host);
    }
    QCOMPARE(unloads, 1);
    {
        VideoPluginHost host;
        attachAll(host);
        host.unloadPlugin();
    }
    QCOMPARE(unloads, 2); // released once, not again by the destructor
}

// Creates a QCoreApplication without a GUI, which applicationFilePath() in the data rows depends
// on.
QTEST_GUILESS_MAIN(TestVideoPluginHost)
#include "tst_videopluginhost.moc"
