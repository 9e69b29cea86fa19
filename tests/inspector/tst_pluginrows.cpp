/*
 * Tests the plug-in and title parts of EffectControlsWidget by clicking its real widgets and
 * checking the model, the undo stack and the emitted signals. PluginHostLoader is given fake
 * loaders, so each host the panel asks for is built in process and no module is read from disk.
 * Each test puts effects on clip 1, points the panel at that clip, acts through buttons, dialogs
 * or editor windows, and then looks its rows up afresh. The loaders and the running test share one
 * FakePlugins object through a file-level pointer, which must be set before the panel loads
 * anything.
 */
#include "inspector/EffectControlsWidget.h"
#include "inspector/PluginHostLoader.h"
#include "model/TimelineModel.h"
#include "playback/GeneratedMedia.h"
#include "playback/VSTComponentHandler.h"
#include "playback/VSTHost.h"
#include "playback/VideoPluginHost.h"
#include "support/TestSupport.h"
#include "widgets/ScrubbingSpinBox.h"
#include "widgets/TextEditorDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolButton>
#include <QUndoStack>
#include <QtTest>
#include <QtEndian>

#include "model/ChangeClipStateCommand.h"

#include <thread>

using namespace vst3;

// Stands in for a loaded module: hands the host in-process fakes.
struct VSTHostTestSeam {
    // Writes the host's pointers directly, so the host behaves as loaded without a module path
    // ever being opened.
    static void attach(VSTHost& host, IComponent* component, IEditController* controller, IPlugView* view) {
        host.component = component;
        host.controller = controller;
        host.view = view;
    }
    // Gives a test the same handler a plug-in's editor would call, so it can play the plug-in's
    // part and report edits.
    static IComponentHandler* handler(VSTHost& host) { return host.componentHandler; }
};

// Only the two entries that list parameters are set; the host's other entries stay as its
// constructor left them.
struct VideoPluginHostTestSeam {
    static void attach(VideoPluginHost& host, VideoPluginHost::GetParameterCountEntry count,
                       VideoPluginHost::GetParameterInfoEntry info) {
        host.getParameterCountEntry = count;
        host.getParameterInfoEntry = info;
    }
};

namespace {

// The cast is needed because write takes a non-const buffer. The written count and the result are
// dropped, so a short write would only show up later as wrong state bytes.
void writeWhole(IBStream* stream, const QByteArray& bytes) {
    int32 written = 0;
    stream->write(const_cast<char*>(bytes.constData()), int32(bytes.size()), &written);
}

class FakeComponent : public VstObject<IComponent> {
public:
    tresult terminate() override { return kResultOk; }
    tresult setActive(TBool) override { return kResultOk; }
    tresult setState(IBStream*) override { return kResultOk; }
    tresult getState(IBStream* stream) override {
        // These bytes are what a test later finds at the start of the stored state, which proves
        // that the state came from this component.
        writeWhole(stream, own);
        return kResultOk;
    }
    QByteArray own = "plug-in state";
};

struct FakeParameter {
    ParamID id;
    QString title;
    double defaultValue;
};

// Parameters and current values are kept apart: the list describes what can be automated, the map
// holds what was last set.
class FakeController : public VstObject<IEditController> {
public:
    tresult terminate() override { return kResultOk; }
    tresult setComponentState(IBStream*) override { return kResultOk; }
    // Reports no controller state, so only the component's bytes and what the host itself adds can
    // end up in a stored state.
    tresult getState(IBStream*) override { return kResultFalse; }
    int32 getParameterCount() override { return int32(parameters.size()); }
    tresult getParameterInfo(int32 index, ParameterInfo& info) override {
        // The index must be below getParameterCount(), as at() does not accept one out of range.
        const FakeParameter& p = parameters.at(index);
        info.id = p.id;
        // At most 127 units are copied and no terminator is written, so the caller has to pass an
        // info whose title is already cleared.
        for (int i = 0; i < p.title.size() && i < 127; ++i)
            info.title[i] = p.title.at(i).unicode();
        info.flags = ParameterInfo::kCanAutomate;
        info.defaultNormalizedValue = p.defaultValue;
        return kResultOk;
    }
    // An id that was never set reads as 0.0, because value() falls back to a default-constructed
    // number.
    ParamValue getParamNormalized(ParamID id) override { return values.value(id); }
    tresult setParamNormalized(ParamID id, ParamValue value) override {
        values[id] = value;
        return kResultOk;
    }
    QList<FakeParameter> parameters;
    QMap<ParamID, double> values;
};

class FakeView : public VstObject<IPlugView> {
public:
    tresult removed() override { return kResultOk; }
    // The editor window test expects its window to take exactly this size.
    tresult getSize(ViewRect* size) override {
        *size = {0, 0, 640, 480};
        return kResultOk;
    }
};

// The plug-in every loader call of a test gets; the host it made last.
struct FakePlugins {
    // Ids 5 and 9 turn up again in the lane keys the tests use: parameter 5 titled Drive belongs
    // to the key VST_5_Drive.
    QList<FakeParameter> parameters{{5, "Drive", 0.25}, {9, "Tone", 0.5}};
    QStringList vstLoads;
    // Not owned: it is usable only while whoever received the host from the loader keeps it alive.
    VSTHost* lastHost = nullptr;
    // When false, fakeVst still records the path but returns no host.
    bool vstLoads_ = true;
};
// The loaders are free functions that receive nothing but a path, so they reach the running test's
// data through this pointer. init() sets it and cleanup() clears it.
FakePlugins* fakes = nullptr;

std::unique_ptr<VSTHost> fakeVst(const QString& path) {
    // Recorded before the failure check, so failed attempts count too;
    // failedPluginHasNoNamesAndNoList depends on that.
    fakes->vstLoads.append(path);
    if (!fakes->vstLoads_)
        return nullptr;
    auto host = std::make_unique<VSTHost>();
    auto* controller = new FakeController;
    controller->parameters = fakes->parameters;
    // Current values equal the defaults in FakePlugins, so a new lane for Drive starts at 0.25
    // whichever of the two is read.
    controller->values = {{5, 0.25}, {9, 0.5}};
    VSTHostTestSeam::attach(*host, new FakeComponent, controller, new FakeView);
    fakes->lastHost = host.get();
    return host;
}

// The count has to match the names array in parameterInfo, which is indexed without a check.
int twoParameters() {
    return 3;
}

// Defaults follow the index: Amount gets 1, Mix gets 2 and the second Amount gets 3. The repeated
// name is deliberate input for nativePluginParametersBecomeRows, and the differing defaults show
// which of the two was kept.
void parameterInfo(int index, PluginParamInfo* info) {
    static const char* const names[3] = {"Amount", "Mix", "Amount"};
    info->name = names[index];
    info->minValue = 0.0f;
    info->maxValue = 10.0f;
    info->defaultValue = float(index + 1);
}

std::unique_ptr<VideoPluginHost> fakeVideo(const QString& path) {
    // Any other file name counts as a plug-in that cannot be loaded, so a test picks success or
    // failure by the name it gives its file.
    if (!path.endsWith(QLatin1String("good.so")))
        return nullptr;
    auto host = std::make_unique<VideoPluginHost>();
    VideoPluginHostTestSeam::attach(*host, twoParameters, parameterInfo);
    return host;
}

Clip makeClip(int id, ClipType type, int mediaId = 1) {
    Clip clip;
    clip.id = id;
    clip.mediaId = mediaId;
    clip.type = type;
    clip.duration = 10.0;
    return clip;
}

// Each lane becomes a custom parameter with base value 0.3, which differs from the fakes' defaults
// of 0.25 and 0.5.
ClipEffect vstEffect(const QStringList& lanes = {}) {
    ClipEffect effect;
    effect.type = EffectType::Vst3Plugin;
    effect.vst3Path = QStringLiteral("/vst/Comp.vst3");
    for (const QString& lane : lanes)
        effect.customParams.insert(lane, AnimatableProperty(0.3));
    return effect;
}

} // namespace

// Qt Test calls init() and cleanup() around every test function, and around each data row of
// laneRows, so no test sees another's model, undo stack or load record.
class TestPluginRows : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void laneRows_data();
    void laneRows();
    void automatingAParameterAddsItsLane();
    void parameterListsAreLoadedOncePerPath();
    void failedPluginHasNoNamesAndNoList();
    void editorWindowReportsAndStoresOnClose();
    void editorWindowOfARemovedEffectPushesNothing();
    void editUiWithoutLoadablePluginShowsNothing();
    void nativePluginIsAddedFromAFile();
    void nativePluginParametersBecomeRows();
    void nativePluginButtonIgnoresAudioClips();
    void editedTitleRenamesItsMedium();
    void titleDeletedWhileItsDialogIsOpen();

private:
    QList<QFrame*> effectRows() const {
        // Rows the panel has replaced may still be waiting for deleteLater(), and findChildren
        // would return them as well. Flushing those deletions first leaves the current rows, but
        // it also means that a row pointer from before a refresh must not be used again.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QList<QFrame*> rows;
        for (QFrame* frame : panel->findChildren<QFrame*>()) {
            if (frame->objectName() == QLatin1String("effectRow"))
                rows.append(frame);
        }
        return rows;
    }
    static QStringList labelsOf(QFrame* row) {
        QStringList labels;
        const auto* form = row->findChild<QFormLayout*>();
        // A row without a form gives an empty list. Form rows without a label widget are skipped,
        // so the result can be shorter than rowCount().
        for (int i = 0; form && i < form->rowCount(); ++i) {
            QLayoutItem* label = form->itemAt(i, QFormLayout::LabelRole);
            if (label && label->widget())
                labels.append(qobject_cast<QLabel*>(label->widget())->text());
        }
        return labels;
    }
    static QStringList itemsOf(QComboBox* combo) {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items.append(combo->itemText(i));
        return items;
    }
    static QPushButton* buttonIn(QWidget* root, const QString& text) {
        for (QPushButton* button : root->findChildren<QPushButton*>()) {
            if (button->text() == text)
                return button;
        }
        return nullptr;
    }
    QList<QWidget*> editorWindows() const {
        QList<QWidget*> windows;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            // The visibility check leaves out windows that were closed but not yet destroyed.
            if (widget->windowTitle() == QLatin1String("VST3 Plugin Editor") && widget->isVisible())
                windows.append(widget);
        }
        return windows;
    }
    // Looked up on every call, because tests and commands replace clips and a kept reference could
    // go stale. Clip 1 must exist, as the pointer is not checked.
    Clip& target() { return *model->findClip(1); }
    // A generated title of that text.
    static MediaSource titleMedium(int id, const QString& text) {
        MediaSource title;
        title.id = id;
        title.isText = true;
        title.textProps.text = text;
        // The path is derived from the text properties, so the text must be set before this line.
        title.path = GeneratedMedia::textAddress(title.textProps);
        return title;
    }
    // Writes the effects straight into the model, past the undo stack, so the stack counts in the
    // tests cover only what the panel or a test pushes afterwards.
    void show(const QList<ClipEffect>& effects) {
        target().effects = effects;
        panel->setTargetClip(1);
    }

    FakePlugins plugins;
    TimelineModel* model = nullptr;
    QUndoStack* stack = nullptr;
    EffectControlsWidget* panel = nullptr;
};

void TestPluginRows::init() {
    plugins = FakePlugins();
    fakes = &plugins;
    PluginHostLoader::setLoaders(fakeVst, fakeVideo);
    model = new TimelineModel;
    MediaSource media;
    media.id = 1;
    media.path = QStringLiteral("/media/a.mp4");
    model->media.insert(1, media);
    model->clips = {makeClip(1, ClipType::Audio)};
    stack = new QUndoStack;
    panel = new EffectControlsWidget;
    panel->setModel(model, stack);
    // Every push and undo refreshes the panel. Without this, the rows read after a click would
    // still show the state before the command.
    connect(stack, &QUndoStack::indexChanged, panel, &EffectControlsWidget::refresh);
}

void TestPluginRows::cleanup() {
    // The panel goes first because it was given both the stack and the model, and the stack goes
    // before the model its commands work on.
    delete panel;
    delete stack;
    delete model;
    // The fake loaders are taken out before the pointer they dereference is cleared.
    PluginHostLoader::setLoaders({}, {});
    fakes = nullptr;
}

void TestPluginRows::laneRows_data() {
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("labels");

    // Keys are compared as text, so VST_12_Mix comes before VST_3_Gain because '1' sorts before
    // '3', although 12 is the larger id.
    QTest::newRow("string order of the keys") << QStringList{"VST_3_Gain", "VST_12_Mix"}
                                              << QStringList{"Mix:", "Gain:", ""};
    // VST_7 splits into VST and 7 with no title piece, so only the list row remains.
    QTest::newRow("two pieces give no row") << QStringList{"VST_7"} << QStringList{""};
    // VST__Pan splits into VST, an empty piece and Pan. Three pieces are enough for a row even
    // though the id is empty.
    QTest::newRow("empty id piece") << QStringList{"VST__Pan"} << QStringList{"Pan:", ""};
    // Everything after the second underscore is the title, so Dry_Wet stays whole.
    QTest::newRow("title with underscores") << QStringList{"VST_12_Dry_Wet"} << QStringList{"Dry_Wet:", ""};
    // The prefix is matched with its case, so vst_1_a gives no lane, and neither does a plain
    // name.
    QTest::newRow("other parameters") << QStringList{"vst_1_a", "gain"} << QStringList{""};
}

void TestPluginRows::laneRows() {
    QFETCH(QStringList, keys);
    QFETCH(QStringList, labels);

    show({vstEffect(keys)});
    QStringList shown = labelsOf(effectRows()[0]);
    // The list row has an empty label.
    const auto* form = effectRows()[0]->findChild<QFormLayout*>();
    // The row count includes the list row: two lanes give 3 rows. The empty entries are then
    // dropped, since labelsOf is expected to return only the lane titles.
    QCOMPARE(form->rowCount(), labels.size());
    labels.removeAll(QString());
    QCOMPARE(shown, labels);
}

void TestPluginRows::automatingAParameterAddsItsLane() {
    show({vstEffect({"VST_9_Tone"})});
    auto* list = effectRows()[0]->findChild<QComboBox*>();
    // Tone already has a lane, so only Drive is still on offer.
    QCOMPARE(itemsOf(list), QStringList{"Drive"});
    QVERIFY(effectRows()[0]->findChild<QCheckBox*>(QString(), Qt::FindChildrenRecursively));

    buttonIn(effectRows()[0], "+ Automate Parameter")->click();
    QCOMPARE(stack->count(), 1);
    // The key is built from VST, the id and the title. The new lane starts at the parameter's
    // 0.25, not at the 0.3 that vstEffect gives its lanes.
    QCOMPARE(target().effects[0].customParams.value("VST_5_Drive"), AnimatableProperty(0.25));
    QCOMPARE(labelsOf(effectRows()[0]), (QStringList{"Drive:", "Tone:"}));
    QVERIFY(itemsOf(effectRows()[0]->findChild<QComboBox*>()).isEmpty());
    QCOMPARE(panel->getVstParamName("/vst/Comp.vst3", 5), QStringLiteral("Drive"));

    // A lane row is edited like any parameter.
    effectRows()[0]->findChild<ScrubbingSpinBox*>()->setValue(0.75);
    QCOMPARE(target().effects[0].customParams.value("VST_5_Drive").base, 0.75);
    // Nothing left to automate: the button does nothing.
    buttonIn(effectRows()[0], "+ Automate Parameter")->click();
    // The two commands are the added lane and the value edit; the last click pushed nothing.
    QCOMPARE(stack->count(), 2);
}

void TestPluginRows::parameterListsAreLoadedOncePerPath() {
    ClipEffect other = vstEffect();
    other.vst3Path = "/vst/Other.vst3";
    show({vstEffect(), other, vstEffect()});
    target().effects.removeAt(1);
    panel->refresh();
    QCOMPARE(effectRows().size(), 2);
    // Three effects share two paths, which gives two loads. Removing the middle effect and
    // refreshing rebuilds the rows without asking the loader again.
    QCOMPARE(plugins.vstLoads, (QStringList{"/vst/Comp.vst3", "/vst/Other.vst3"}));
}

void TestPluginRows::failedPluginHasNoNamesAndNoList() {
    plugins.vstLoads_ = false;
    show({vstEffect({"VST_5_Drive"})});
    QVERIFY(panel->getVstParamName("/vst/Comp.vst3", 5).isEmpty());
    QVERIFY(itemsOf(effectRows()[0]->findChild<QComboBox*>()).isEmpty());
    // The lane keeps its label although the plug-in gave no names, because the title is taken from
    // the key.
    QCOMPARE(labelsOf(effectRows()[0]), QStringList{"Drive:"});
    buttonIn(effectRows()[0], "+ Automate Parameter")->click();
    QCOMPARE(stack->count(), 0);
    // Tried once per path while the panel lives.
    panel->refresh();
    QCOMPARE(plugins.vstLoads.size(), 1);
}

void TestPluginRows::editorWindowReportsAndStoresOnClose() {
    show({vstEffect()});
    QSignalSpy tweaked(panel, &EffectControlsWidget::vstParamTweaked);
    QSignalSpy states(panel, &EffectControlsWidget::liveVstStateChanged);

    buttonIn(effectRows()[0], QStringLiteral("⚙️ Edit UI"))->click();
    QCOMPARE(editorWindows().size(), 1);
    QWidget* window = editorWindows()[0];
    QCOMPARE(window->size(), QSize(640, 480));

    // The plug-in's editor reports from a thread of its own.
    IComponentHandler* handler = VSTHostTestSeam::handler(*plugins.lastHost);
    // Five edits of parameter 5 with values 0.1 to 0.5, so the last report has to carry 0.5.
    std::thread editor([handler] {
        for (int step = 1; step <= 5; ++step)
            handler->performEdit(5, step / 10.0);
    });
    editor.join();
    // Waits instead of checking at once, as reports from another thread may reach the panel only
    // when the event loop runs.
    QVERIFY(TestSupport::waitFor([&] { return tweaked.count() == 5; }));
    QCOMPARE(tweaked.last().at(2).toUInt(), 5u);
    QCOMPARE(tweaked.last().at(3).toFloat(), 0.5f);
    QVERIFY(TestSupport::waitFor([&] { return states.count() == 1; }));
    // All five edits must share one state report. The extra 300 ms gives a second, unwanted report
    // time to appear before the count is checked again.
    QTest::qWait(300);
    QCOMPARE(states.count(), 1);
    // Edits in the plug-in's window leave the undo stack alone while it is open; closing it stores
    // the whole state as one command.
    QCOMPARE(stack->count(), 0);

    window->close();
    QCOMPARE(states.count(), 2);
    QCOMPARE(stack->count(), 1);
    QCOMPARE(stack->text(0), QStringLiteral("Change Clip State"));
    const QByteArray stored = target().effects[0].vst3State;
    QVERIFY(stored.startsWith("plug-in state"));
    // Followed by the parameter trailer: its size is the last four bytes.
    QCOMPARE(qFromLittleEndian<quint32>(stored.constData() + stored.size() - 4), quint32(2 * 12 + 12));
    QCOMPARE(states.last().at(2).toByteArray(), stored);
}

void TestPluginRows::editorWindowOfARemovedEffectPushesNothing() {
    show({vstEffect(), vstEffect()});
    // Opens the editor for clip 1, effect index 1, the effect that is removed while the window
    // stays open.
    panel->openVstUI(1, 1);
    QCOMPARE(editorWindows().size(), 1);
    QWidget* window = editorWindows()[0];
    QSignalSpy states(panel, &EffectControlsWidget::liveVstStateChanged);

    // The effect at index 1 goes; another effect takes index 0 only.
    Clip after = target();
    after.effects.removeAt(1);
    after.effects[0].vst3Path = "/vst/Comp.vst3";
    stack->push(new ChangeClipStateCommand(model, 1, target(), after));
    window->close();
    // Closing still reports the live state once, but the stack keeps only the removal pushed
    // above.
    QCOMPARE(states.count(), 1);
    QCOMPARE(stack->count(), 1);

    // Nor into an effect of another plug-in now at its index.
    ClipEffect other = vstEffect();
    other.vst3Path = "/vst/Other.vst3";
    show({vstEffect()});
    panel->openVstUI(1, 0);
    window = editorWindows()[0];
    // Index 0 is still valid here, so an index check alone would let the old plug-in's state into
    // this effect; the path has to be compared as well.
    target().effects[0] = other;
    window->close();
    QCOMPARE(stack->count(), 1);
    QVERIFY(target().effects[0].vst3State.isEmpty());
}

void TestPluginRows::editUiWithoutLoadablePluginShowsNothing() {
    PluginHostLoader::setLoaders({}, {});
    show({vstEffect()});
    buttonIn(effectRows()[0], QStringLiteral("⚙️ Edit UI"))->click();
    // An effect index of -1 and a clip id that does not exist must both be ignored without a
    // window or a crash.
    panel->openVstUI(1, -1);
    panel->openVstUI(7, 0);
    QVERIFY(editorWindows().isEmpty());
    QCOMPARE(stack->count(), 0);
}

// Chooses `file` in the next file dialog, or cancels it when empty.
static std::unique_ptr<TestSupport::ModalAnswerer> chooseInNextFileDialog(const QString& file,
                                                                          QString* startFolder = nullptr) {
    return std::make_unique<TestSupport::ModalAnswerer>([file, startFolder](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog)
            return;
        // Read before the dialog is answered, so it is the folder the dialog opened in and not one
        // reached by the choice.
        if (startFolder)
            *startFolder = dialog->directory().absolutePath();
        if (file.isEmpty()) {
            dialog->reject();
            return;
        }
        // Typed, as a user would: the folder's listing may not be read yet.
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(file);
        // accept() is protected in QFileDialog but public in QDialog. The cast only gets past the
        // access rule; the call is virtual and still runs QFileDialog's version.
        static_cast<QDialog*>(dialog)->accept();
    });
}

void TestPluginRows::nativePluginIsAddedFromAFile() {
    // init() makes clip 1 an audio clip, for which the native plug-in button does nothing, so the
    // type is changed before the panel is pointed at it.
    target().type = ClipType::Video;
    panel->setTargetClip(1);
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("plugins");
    const QString file = dir.filePath("plugins/Edge_Glow.so");
    QFile(file).open(QIODevice::WriteOnly);
    // This pointer is clicked again after commands have refreshed the panel, so the button must
    // not be rebuilt along with the effect rows.
    QPushButton* load = buttonIn(panel, "Load Native Video Plugin (.dll)...");

    auto answerer = chooseInNextFileDialog(QString());
    load->click();
    QVERIFY(answerer->answered());
    QCOMPARE(stack->count(), 0);
    // A cancelled dialog must not store a folder. The check also needs the setting to be empty
    // when the test starts.
    QVERIFY(QSettings("Velmora", "Velmora").value("Paths/LastNativePluginDir").toString().isEmpty());

    answerer = chooseInNextFileDialog(file);
    load->click();
    QVERIFY(answerer->answered());
    QCOMPARE(stack->count(), 1);
    QCOMPARE(target().effects.size(), 1);
    QCOMPARE(target().effects[0].type, int(EffectType::NativeVideoPlugin));
    QCOMPARE(target().effects[0].nativePath, file);
    // Edge_Glow.so does not end in good.so, so fakeVideo returns no host. The effect is added all
    // the same, with its path but without parameters or labelled rows.
    QVERIFY(target().effects[0].customParams.isEmpty());
    QCOMPARE(effectRows()[0]->findChild<QCheckBox*>()->text(), QStringLiteral("Edge_Glow"));
    QVERIFY(labelsOf(effectRows()[0]).isEmpty());

    // The next dialog opens where the last file was.
    QString startFolder;
    answerer = chooseInNextFileDialog(QString(), &startFolder);
    load->click();
    QVERIFY(answerer->answered());
    QCOMPARE(startFolder, QFileInfo(file).absolutePath());

    stack->undo();
    QVERIFY(target().effects.isEmpty());
    QVERIFY(effectRows().isEmpty());
}

void TestPluginRows::nativePluginParametersBecomeRows() {
    target().type = ClipType::Video;
    panel->setTargetClip(1);
    QTemporaryDir dir;
    const QString file = dir.filePath("good.so");
    QFile(file).open(QIODevice::WriteOnly);
    auto answerer = chooseInNextFileDialog(file);
    buttonIn(panel, "Load Native Video Plugin (.dll)...")->click();
    QVERIFY(answerer->answered());

    // A later parameter of the same name replaces the earlier one.
    const ClipEffect& added = target().effects[0];
    QCOMPARE(added.customParams.keys(), (QStringList{"Amount", "Mix"}));
    // Index 0 set Amount to 1 and index 2 overwrote it with 3, while Mix keeps the 2 from index 1.
    QCOMPARE(added.customParams.value("Amount").base, 3.0);
    QCOMPARE(added.customParams.value("Mix").base, 2.0);
    // Rows follow the host's parameter list and not the stored map, so Amount is shown twice
    // although it has one stored value.
    QCOMPARE(labelsOf(effectRows()[0]), (QStringList{"Amount:", "Mix:", "Amount:"}));
    QCOMPARE(effectRows()[0]->findChildren<ScrubbingSpinBox*>()[1]->value(), 2.0);
}

void TestPluginRows::nativePluginButtonIgnoresAudioClips() {
    panel->setTargetClip(1);
    auto answerer = chooseInNextFileDialog(QString(), nullptr);
    buttonIn(panel, "Load Native Video Plugin (.dll)...")->click();
    // Here the answerer must stay unused: it shows that no file dialog was opened for the audio
    // clip from init().
    QVERIFY(!answerer->answered());
    QCOMPARE(stack->count(), 0);
}

// The medium itself changes: both clips of the title follow, and nothing is
// put on the undo stack.
void TestPluginRows::editedTitleRenamesItsMedium() {
    model->media.insert(2, titleMedium(2, "Old"));
    // Clips 1 and 3 share medium 2, so an edit made through clip 1 has to reach clip 3 without
    // changing its mediaId.
    model->clips = {makeClip(1, ClipType::Video, 2), makeClip(3, ClipType::Video, 2)};
    panel->setTargetClip(1);
    QSignalSpy changed(panel, &EffectControlsWidget::mediaPropertiesChanged);

    auto answerer = std::make_unique<TestSupport::ModalAnswerer>([](QWidget* modal) {
        auto* dialog = qobject_cast<TextEditorDialog*>(modal);
        if (!dialog)
            return;
        dialog->findChild<QTextEdit*>("textEdit")->setPlainText("Hello\nWorld");
        dialog->accept();
    });
    panel->findChild<QPushButton*>("editTextButton")->click();
    QVERIFY(answerer->answered());

    const MediaSource& edited = *model->findMedia(2);
    // The line break in the text becomes a space in the name, while textProps keeps it.
    QCOMPARE(edited.name, QStringLiteral("Text: Hello World"));
    QCOMPARE(edited.textProps.text, QStringLiteral("Hello\nWorld"));
    // The path must be rebuilt together with the properties, as the text can be read back from it.
    QCOMPARE(GeneratedMedia::textPropertiesOf(edited.path).text, QStringLiteral("Hello\nWorld"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(0).toInt(), 2);
    QCOMPARE(stack->count(), 0);
    QCOMPARE(model->findClip(3)->mediaId, 2);

    // Cancelled: nothing changes.
    answerer = std::make_unique<TestSupport::ModalAnswerer>([](QWidget* modal) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
    });
    panel->findChild<QPushButton*>("editTextButton")->click();
    QVERIFY(answerer->answered());
    QCOMPARE(changed.count(), 1);
}

// The dialog runs the event loop: the title may be deleted (and another
// medium made) before it closes. Its answer then changes nothing.
void TestPluginRows::titleDeletedWhileItsDialogIsOpen() {
    model->media.insert(2, titleMedium(2, "Old"));
    model->clips = {makeClip(1, ClipType::Video, 2)};
    panel->setTargetClip(1);
    QSignalSpy changed(panel, &EffectControlsWidget::mediaPropertiesChanged);

    // Kept outside the model as a reference, so the test can tell whether the answer was written
    // to the wrong medium.
    const MediaSource other = titleMedium(5, "Other");
    auto answerer = std::make_unique<TestSupport::ModalAnswerer>([&](QWidget* modal) {
        auto* dialog = qobject_cast<TextEditorDialog*>(modal);
        if (!dialog)
            return;
        // Runs while the click below is still inside the dialog, so a pointer to medium 2 taken
        // before the dialog opened is no longer usable afterwards.
        model->media.remove(2);
        model->media.insert(5, other);
        dialog->findChild<QTextEdit*>("textEdit")->setPlainText("New");
        dialog->accept();
    });
    panel->findChild<QPushButton*>("editTextButton")->click();
    QVERIFY(answerer->answered());
    // The accepted text must neither bring medium 2 back nor land in medium 5, and no change may
    // be announced.
    QVERIFY(!model->findMedia(2));
    QCOMPARE(model->findMedia(5)->textProps.text, QStringLiteral("Other"));
    QCOMPARE(model->findMedia(5)->path, other.path);
    QCOMPARE(changed.count(), 0);
}

// Supplies main() with the application object the widgets need. The moc include after it is
// required because a class with Q_OBJECT is declared in a .cpp file.
QTEST_MAIN(TestPluginRows)
#include "tst_pluginrows.moc"
