// Project files no gesture makes: a few hundred byte and field mutations of
// a valid project and a table of hostile values. Each is loaded, played one
// tick (preview decoders, layers and one mixed audio block), saved and
// reloaded in a child process of this program with a time limit: it must end
// refused or played, and a project that loaded must save and load again. The
// reloaded project then takes edits of all its clips at once, each undone and
// done again.
#include "app/MediaProbe.h"
#include "model/AddClipsCommand.h"
#include "model/ClipboardPaste.h"
#include "model/DeleteCommand.h"
#include "model/LocalRateEditCommand.h"
#include "model/MoveClipsCommand.h"
#include "model/ProjectDocument.h"
#include "model/TimelineModel.h"
#include "playback/AudioDecoder.h"
#include "playback/AudioMixer.h"
#include "playback/FrameCache.h"
#include "playback/GeneratedMedia.h"
#include "playback/PlaybackMemory.h"
#include "playback/PlayheadResolver.h"
#include "playback/VideoDecoder.h"
#include "support/TestSupport.h"
#include "viewer/RenderLayerBuilder.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QVariantMap>
#include <QtTest>

#include <cmath>
#include <cstdio>
#include <functional>

#include <sys/resource.h>

using TestSupport::mediaPath;

namespace {

// The first argument that turns this program into a child. runAll() puts it at the head of each
// batch and main() looks for it.
const char* const kProjectsOption = "--projects";

// However many clips overlap, the preview holds what its memory setting allows.
qint64 peakMemoryLimitKb() {
    // In kB, to match the peak a child reports: 3000 MB normally, 5000 MB under the sanitizers,
    // which need memory of their own.
    return TestSupport::underSanitizer() ? 5000 * 1024 : 3000 * 1024;
}

// Ticks of the preview and the sound at the given times, as the window's render tick does them.
void playTicks(const TimelineModel& model, std::initializer_list<double> times) {
    // The maps start empty for each call and are shared by its ticks, so the decoders and frames
    // of one time are there for the next. They are declared before the loop because the resolver
    // made for each tick works on them.
    PlayheadResolver::DecoderMap active;
    PlayheadResolver::DecoderPool pool;
    PlayheadResolver::SeekTargets seeks;
    PlayheadResolver::LastFrames last;
    PlayheadResolver::OpenFailures failures;
    FrameCache cache(300);
    const PlaybackMemory memory;
    cache.setByteLimit(memory.cacheBytes());
    AudioDecoder audio;
    audio.updateTimeline(&model);
    // Two samples for each frame, one for the left and one for the right channel.
    std::vector<std::int16_t> block(std::size_t(AudioDecoder::kBlockFrames) * 2);
    for (double t : times) {
        PlayheadResolver resolver(model,
                                  PlayheadResolver::withinMemory({active, pool, seeks, last, cache, failures}, memory, model));
        // The order follows a real tick: the wanted clips are resolved, playback starts, the
        // decoders are serviced, and then the layers are built from the frames that arrived in
        // `last`.
        resolver.resolve(RenderLayerBuilder::activeClips(model, t), t, true, true, false);
        resolver.startPlayback(t);
        resolver.serviceDecoders(RenderLayerBuilder::activeClipIds(model, t), true, false,
                                 RenderLayerBuilder::somethingVisible(model, t));
        ClipLayerEvaluator::ImageCache images;
        RenderLayerBuilder::build(model, t, last, {}, images);
        // The sound at the same moment, one block long. The mixed samples are not looked at: the
        // point is that mixing ends.
        audio.mixBlock(AudioMixer::secondsToSamples(t), block.data());
    }
}

// Reversing, moving, pasting and ripple-deleting every clip: a command over
// many clips that looks each one up in the list never ends on the largest.
void editAllClips(TimelineModel& model) {
    // Owns each pushed command and frees them on return. Since push() carries a command out at
    // once, the next one is built on its result.
    QUndoStack stack;
    QList<int> everyOther;
    QList<ClipMoveState> before;
    QList<ClipMoveState> after;
    for (int i = 0; i < model.clips.size(); ++i) {
        Clip& clip = model.clips[i];
        // Both the reversal and the copy below work on the selection, so every clip has to be in
        // it.
        clip.selected = true;
        // DeleteCommand takes places in the list, not clip ids: with six clips these are 0, 2 and
        // 4. Pasting in between only lengthens the list, so the places still exist when the delete
        // runs.
        if (i % 2 == 0)
            everyOther.append(i);
        before.append({clip.id, clip.start, clip.track});
        after.append({clip.id, clip.start + 1.0, clip.track});
    }
    // Null when there is nothing to reverse; the stack must not be given that.
    if (QUndoCommand* reverse = LocalRateEditCommand::reversingSelection(&model))
        stack.push(reverse);
    stack.push(new MoveClipsCommand(&model, before, after));
    // Pastes the whole selection at the end of the project, which doubles the clips before the
    // delete has to deal with them.
    const ClipboardPaste::Placement pasted =
        ClipboardPaste::place(model, ClipboardPaste::copySelection(model), model.duration);
    stack.push(new AddClipsCommand(&model, pasted.clips));
    stack.push(new DeleteCommand(&model, everyOther, true));
    // Back to the loaded state and forward again, so each command runs its undo once and its redo
    // twice.
    while (stack.canUndo())
        stack.undo();
    while (stack.canRedo())
        stack.redo();
}

// Returns false when a project that loaded does not save and load again.
bool loadPlaySaveReload(const QString& path) {
    // The work of a child for one project: load, play, save, load the copy, edit the copy. A
    // refused project counts as a good end, because refusing is a permitted answer to a broken
    // file.
    TimelineModel model;
    if (ProjectDocument::load(path, model).status != ProjectDocument::LoadStatus::Loaded) {
        std::printf("refused\n");
        return true;
    }
    // A loaded project can still carry a duration that is infinite or not a number. The start is
    // then played a second time instead of a middle that does not exist.
    const double middle = std::isfinite(model.duration) ? model.duration * 0.5 : 0.0;
    playTicks(model, {0.0, 1.0, middle});
    // Each of the first clips in its middle, where its own source times are asked.
    for (std::size_t i = 0; i < std::min<std::size_t>(model.clips.size(), 8); ++i) {
        const Clip& clip = model.clips[i];
        // Half of the clip, but at most half a second in: a clip from 3 s lasting 2 s is played at
        // 3.5 s, one lasting 0.4 s at 3.2 s.
        const double within = clip.start + 0.5 * std::min(clip.duration, 1.0);
        if (std::isfinite(within))
            playTicks(model, {within});
    }
    const QString saved = path + QStringLiteral(".saved");
    if (!ProjectDocument::save(model, saved)) {
        std::printf("could not save\n");
        return false;
    }
    TimelineModel again;
    // Loading the copy is the real proof of the save, whose own result says merely that a file was
    // written.
    const bool loadsAgain = ProjectDocument::load(saved, again).status == ProjectDocument::LoadStatus::Loaded;
    // The extreme projects' copies run to hundreds of megabytes: none is kept.
    QFile::remove(saved);
    if (!loadsAgain) {
        std::printf("saved project does not load again\n");
        return false;
    }
    // Edits the reloaded model, not the first one, so the commands work on what a user would get
    // after opening the saved file.
    editAllClips(again);
    // runAll() counts the lines that begin with this word, so a change here must be made there
    // too.
    std::printf("played\n");
    return true;
}

// Main program of a child. It works through its files in order, stops with exit code 2 at the
// first that fails, and closes its output with two lines that runAll() checks.
int runProjects(int argc, char** argv) {
    // Qt chooses its platform while the application object is built, so this comes first. The
    // child then needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Argument 0 is the program and 1 the option, so the projects start at 2.
    for (int i = 2; i < argc; ++i) {
        std::printf("project %s\n", argv[i]);
        // Output to a pipe is buffered. Flushing now means that after a crash or a timeout the
        // last line still names the project at fault.
        std::fflush(stdout);
        const QString project = QString::fromLocal8Bit(argv[i]);
        const bool ended = loadPlaySaveReload(project);
        // Frees the disk space as soon as the project is done. A project that kills the child is
        // not removed here.
        QFile::remove(project);
        if (!ended)
            return 2;
    }
    // The peak covers the whole life of the process, thus the hungriest project of the batch. On
    // Linux ru_maxrss is given in kB.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak %ld kB\ndone\n", usage.ru_maxrss);
    return 0;
}

// Media that cannot be probed is still added, with an assumed length of 5 s. The pointer from
// findMedia() is valid here because the id was created just above.
int addProbedMedia(TimelineModel& model, const QString& path) {
    const std::optional<MediaProbe> probe = MediaProbe::probe(path);
    const int id = model.addMedia(path, probe ? probe->duration : 5.0);
    if (probe)
        probe->applyTo(*model.findMedia(id));
    return id;
}

// Fills in the common fields and draws a new id from the model, but does not add the clip: the
// caller collects the clips and places them. Unknown media is tolerated and gives neither a still
// nor a GIF.
Clip clipOf(TimelineModel& model, int mediaId, ClipType type, int track, double start, double duration) {
    Clip clip;
    clip.id = model.nextClipId++;
    clip.mediaId = mediaId;
    clip.type = type;
    clip.track = track;
    clip.start = start;
    clip.duration = duration;
    const MediaSource* media = model.findMedia(mediaId);
    clip.isImage = media && media->isImage;
    clip.isGif = MediaProbe::isGifPath(media ? media->path : QString());
    return clip;
}

// Pictures, sound, a still, a GIF and a colour, with keyframes, fades, a mask and an effect.
QJsonObject validProject() {
    // Builds the project through the application's own model and writes it as JSON, so the
    // starting point of all mutations follows the current file format.
    TimelineModel model;
    model.resetForNewProject();
    const int av = addProbedMedia(model, mediaPath("av.mp4"));
    const int tone = addProbedMedia(model, mediaPath("tone.wav"));
    const int still = addProbedMedia(model, mediaPath("still.png"));
    const int gif = addProbedMedia(model, mediaPath("anim.gif"));
    // Needs no file, unlike the four media before it, and so reaches the generated sources as
    // well.
    const int colour = model.addMedia(GeneratedMedia::colorAddress(QColor(200, 30, 30)), 5.0);

    Clip picture = clipOf(model, av, ClipType::Video, 0, 0.0, 3.0);
    // The picture and its sound share one link id, as two halves of the same recording.
    picture.linkId = model.nextLinkId++;
    picture.posX.keyframed = true;
    picture.posX.keys = {{0.0, 0.0}, {1.5, 120.0}};
    picture.fadeIn = 0.5;
    picture.masks.append(ClipMask());
    picture.effects.append(ClipEffect());
    Clip sound = clipOf(model, av, ClipType::Audio, 0, 0.0, 3.0);
    sound.linkId = picture.linkId;
    Clip music = clipOf(model, tone, ClipType::Audio, 1, 0.5, 1.5);
    music.speed = 1.5;
    music.fadeOut = 0.3;
    Clip photo = clipOf(model, still, ClipType::Video, 1, 1.0, 2.0);
    photo.opacity.keyframed = true;
    photo.opacity.keys = {{0.0, 1.0}, {2.0, 0.0}};
    Clip loop = clipOf(model, gif, ClipType::Video, 2, 0.0, 4.0);
    Clip fill = clipOf(model, colour, ClipType::Video, 0, 3.0, 2.0);
    fill.sourceIn = 1.0;
    model.clips = {picture, sound, music, photo, loop, fill};
    model.finishEdit();
    return model.toJson();
}

using JsonPath = QList<QVariant>; // keys (QString) and indices (int)

// Lists the path to each simple value in the document, depth first. For {"media": [{"fps": 25}]}
// that is the single path media, 0, fps. Empty objects and arrays contribute no path.
void collectLeaves(const QJsonValue& value, JsonPath& at, QList<JsonPath>& leaves) {
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            // `at` is one path shared by the whole recursion: each step is added before going down
            // and taken off after, so the caller gets it back unchanged.
            at.append(it.key());
            collectLeaves(it.value(), at, leaves);
            at.removeLast();
        }
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (int i = 0; i < array.size(); ++i) {
            at.append(i);
            collectLeaves(array[i], at, leaves);
            at.removeLast();
        }
    } else {
        leaves.append(at);
    }
}

// Returns a copy of the document with one value exchanged. JSON containers hand out copies, so
// each level is taken out, changed and put into its parent again on the way back up.
QJsonValue replaced(const QJsonValue& value, const JsonPath& path, int depth, const QJsonValue& with) {
    if (depth == path.size())
        return with;
    const QVariant step = path[depth];
    // An int step is an array index and a string step an object key, exactly as collectLeaves()
    // wrote them. The index has to exist in the array.
    if (step.typeId() == QMetaType::Int) {
        QJsonArray array = value.toArray();
        array[step.toInt()] = replaced(array[step.toInt()], path, depth + 1, with);
        return array;
    }
    QJsonObject object = value.toObject();
    object[step.toString()] = replaced(object[step.toString()], path, depth + 1, with);
    return object;
}

// Values a reader may trip over: numbers past the range of 32-bit and 64-bit integers, such as
// 2147483648, one more than the largest int; values of the wrong type; and paths that are not
// ordinary media files, such as a pipe, a folder or a device without an end.
QList<QJsonValue> hostileValues(const QString& fifo, const QString& folder) {
    return {1e308,
            -1e308,
            1e19,
            -1e19,
            std::ldexp(1.0, 49),
            std::ldexp(1.0, 63),
            1e6,
            1e9,
            2147483648.0,
            -2147483649.0,
            -1.0,
            0.0,
            1e-320,
            true,
            QJsonValue::Null,
            QStringLiteral("x"),
            QJsonArray{1, 2},
            QJsonObject{{QStringLiteral("a"), 1}},
            fifo,
            QStringLiteral("/dev/zero"),
            folder,
            QStringLiteral("concat:/dev/zero|/dev/zero"),
            QString(5000, u'9')};
}

// Makes one to four random edits: it cuts out up to three bytes, inserts a piece, or overwrites
// one byte with a printable character. The text must not run empty, as a position is drawn from
// its size each time; at most 12 bytes are lost.
QByteArray mutatedBytes(QByteArray text, QRandomGenerator& random) {
    // Fragments that lengthen numbers, overflow them, or open and close JSON structures at the
    // wrong place.
    static const char kPieces[][8] = {"9", "99999", "-", "1e308", "1e999", "\"", "{", "]", ",", "0", "e9", "\\u0000"};
    const int edits = 1 + int(random.bounded(4));
    for (int e = 0; e < edits; ++e) {
        const int at = int(random.bounded(text.size()));
        switch (random.bounded(3)) {
        case 0:
            text.remove(at, 1 + int(random.bounded(3)));
            break;
        case 1:
            text.insert(at, kPieces[random.bounded(int(std::size(kPieces)))]);
            break;
        default:
            text[at] = char(random.bounded(32, 127));
            break;
        }
    }
    return text;
}

} // namespace

class TestHostileProjects : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the tests. If it fails, QTest skips the others, which all start from
    // m_valid.
    void initTestCase();
    void mutatedProjectsLoadPlaySaveOrAreRefused();
    void hostileValuesArePlayedOrRefused();
    void extremeProjectsArePlayedOrRefused();

private:
    // Writes each project into its own file and runs them in batches of children.
    void runAll(const QList<QByteArray>& projects, const QString& stem, int perChild = 12);

    // Holds the project files of all tests and is deleted with its contents when the test object
    // goes.
    QTemporaryDir m_dir;
    // Built once and then only copied, so each test changes its own copy.
    QJsonObject m_valid;
};

void TestHostileProjects::initTestCase() {
    QVERIFY(m_dir.isValid());
    m_valid = validProject();
    // The tables below address clips by places up to 5, and withClips() repeats them modulo 6.
    QCOMPARE(m_valid.value("clips").toArray().size(), 6);
}

// Each project becomes a file, and each batch the argument list of one child. A crash or hang
// thereby costs that child and not the test, which gathers all failures before it reports them.
void TestHostileProjects::runAll(const QList<QByteArray>& projects, const QString& stem, int perChild) {
    QList<QStringList> batches;
    for (int i = 0; i < projects.size(); ++i) {
        const QString path = m_dir.filePath(QStringLiteral("%1_%2.vlproj").arg(stem).arg(i));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(projects[i]);
        // Starts a new batch at 0, perChild, 2 * perChild and so on. As the first project always
        // opens one, last() below has a batch to add to.
        if (i % perChild == 0)
            batches.append({QString::fromLatin1(kProjectsOption)});
        batches.last().append(path);
    }
    // Time for a whole child in milliseconds: 90 s, or 240 s under the slower sanitizers.
    const int limitMs = TestSupport::underSanitizer() ? 240000 : 90000;
    QStringList failures;
    int played = 0;
    for (const TestSupport::ChildRun& run : TestSupport::runChildren(batches, 2, limitMs)) {
        // The leading newline ties the word to the start of a line; a "project" line comes before
        // it in each child's output.
        played += int(run.output.count("\nplayed"));
        const QByteArrayList lines = run.output.trimmed().split('\n');
        // A complete run ends in "peak N kB" and "done". value() gives an empty line where the
        // output is too short, so a child that died early yields 0 here and is caught below.
        const qint64 peakKb = lines.value(lines.size() - 2).startsWith("peak ")
                                  ? lines.value(lines.size() - 2).split(' ').value(1).toLongLong()
                                  : 0;
        // The most telling reason comes first: a failed process, then one that ended without
        // "done", and last one that used too much memory.
        if (!run.failure().isEmpty())
            failures << run.failure();
        else if (lines.value(lines.size() - 1) != "done")
            failures << run.arguments.join(u' ') + QStringLiteral(" ended early");
        else if (peakKb > peakMemoryLimitKb())
            failures << QStringLiteral("%1 took %2 MB").arg(run.arguments.join(u' ')).arg(peakKb / 1024);
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("\n\n"))));
    qInfo("%d of %d projects played, the others were refused", played, int(projects.size()));
    // If every project were refused, the test would pass without playing anything.
    QVERIFY(played > 0);
}

// Two kinds of damage: edits of the raw text, which often break the JSON itself, and exchanged
// values, which keep it well formed and so get past the parser. With the valid project that makes
// 281 projects in 24 children.
void TestHostileProjects::mutatedProjectsLoadPlaySaveOrAreRefused() {
    const QByteArray valid = QJsonDocument(m_valid).toJson(QJsonDocument::Indented);
    // A fixed seed gives the same projects in every run, so a failure can be repeated.
    QRandomGenerator random(21);
    // The untouched project goes first, as the one that should certainly play.
    QList<QByteArray> projects{valid};
    for (int i = 0; i < 120; ++i)
        projects.append(mutatedBytes(valid, random));

    QList<JsonPath> leaves;
    JsonPath at;
    collectLeaves(m_valid, at, leaves);
    const QList<QJsonValue> values =
        hostileValues(mediaPath("corpus/fifo.mp4"), mediaPath("corpus/folder.mp4"));
    for (int i = 0; i < 160; ++i) {
        // Each project starts from the valid one and has a single value exchanged, so a failure
        // points at one cause.
        const JsonPath& leaf = leaves[random.bounded(int(leaves.size()))];
        const QJsonValue value = values[random.bounded(int(values.size()))];
        projects.append(QJsonDocument(replaced(m_valid, leaf, 0, value).toObject()).toJson());
    }
    runAll(projects, QStringLiteral("mutated"));
}

void TestHostileProjects::hostileValuesArePlayedOrRefused() {
    using Edit = std::function<void(QJsonObject& project, QJsonArray& clips, QJsonArray& media)>;
    // Returns an edit to be run later, which is why the lambda captures by value. The clip is a
    // copy of the array's entry and must be written back to count.
    const auto onClip = [](int index, const char* key, QJsonValue value) -> Edit {
        return [=](QJsonObject&, QJsonArray& clips, QJsonArray&) {
            QJsonObject clip = clips[index].toObject();
            clip[QLatin1String(key)] = value;
            clips[index] = clip;
        };
    };
    const auto onMedia = [](int index, const char* key, QJsonValue value) -> Edit {
        return [=](QJsonObject&, QJsonArray&, QJsonArray& media) {
            QJsonObject entry = media[index].toObject();
            entry[QLatin1String(key)] = value;
            media[index] = entry;
        };
    };
    // Works on the project itself; the clips and media written back after the edit do not touch
    // the settings.
    const auto onSettings = [](const char* key, QJsonValue value) -> Edit {
        return [=](QJsonObject& project, QJsonArray&, QJsonArray&) {
            QJsonObject settings = project.value("projSettings").toObject();
            settings[QLatin1String(key)] = value;
            project["projSettings"] = settings;
        };
    };
    const double huge = 1e308;
    // 2 to the power of 49, about 5.6e14: huge as a time in seconds, yet still a whole number that
    // a double holds exactly.
    const double far = std::ldexp(1.0, 49);
    const QList<Edit> edits = {
        onClip(0, "rate", 1e6),
        onClip(0, "rate", huge),
        onClip(2, "rate", 1e6),
        onClip(2, "rate", -huge),
        onClip(0, "srcIn", far),
        onClip(2, "srcIn", far),
        onClip(5, "srcIn", far), // generated media far into its source
        onClip(5, "srcIn", 1e15),
        onClip(5, "srcIn", huge),
        onClip(5, "rate", 1e6),
        onClip(5, "rate", huge),
        onClip(4, "rate", 1e6), // a looping picture
        onClip(4, "srcIn", 1e15),
        onClip(4, "srcIn", huge),
        onClip(0, "dur", huge),
        onClip(2, "dur", huge),
        onClip(0, "in", huge),
        onClip(2, "in", -huge),
        onClip(0, "fadeIn", huge),
        onClip(2, "fadeOut", huge),
        onClip(0, "trk", 2147483647.0),
        onClip(1, "id", 1.0), // duplicate clip ids
        onMedia(1, "id", 1.0), // duplicate media ids
        onMedia(0, "dur", huge),
        onMedia(3, "dur", huge),
        onMedia(0, "fps", huge),
        onMedia(0, "w", 1e9),
        onMedia(0, "path", mediaPath("corpus/fifo.mp4")),
        onMedia(1, "path", mediaPath("corpus/fifo.mp4")),
        onMedia(0, "path", QStringLiteral("/dev/zero")),
        onMedia(2, "path", mediaPath("corpus/folder.mp4")),
        onMedia(0, "path", mediaPath("corpus/playlist.mp4")),
        onSettings("fps", huge),
        onSettings("fps", 1e6),
        onSettings("w", 1e9),
        onSettings("h", -1.0),
        [](QJsonObject& project, QJsonArray&, QJsonArray&) { project["duration"] = 1e308; },
        [](QJsonObject& project, QJsonArray&, QJsonArray&) { project["numV"] = 1e9; },
        [huge](QJsonObject&, QJsonArray& clips, QJsonArray&) {
            // Key times are the names in this object, so two keys lie absurdly far apart, one of
            // them with a huge value. Clip, property and keys are nested copies and are written
            // back from the inside out.
            QJsonObject clip = clips[0].toObject();
            QJsonObject posX = clip.value("posX").toObject();
            posX["keys"] = QJsonObject{{QStringLiteral("1e300"), 5.0}, {QStringLiteral("-1e300"), huge}};
            clip["posX"] = posX;
            clips[0] = clip;
        },
    };
    QList<QByteArray> projects;
    // Each edit gets a new copy of the valid project. The two arrays are taken out for it and put
    // back afterwards, whether it changed them or not.
    for (const Edit& edit : edits) {
        QJsonObject project = m_valid;
        QJsonArray clips = project.value("clips").toArray();
        QJsonArray media = project.value("media").toArray();
        edit(project, clips, media);
        project["clips"] = clips;
        project["media"] = media;
        projects.append(QJsonDocument(project).toJson());
    }
    runAll(projects, QStringLiteral("hostile"));
}

// Sizes no gesture reaches, each in a child of its own: many clips in a row or
// stacked at one instant, a property with many keys, names of 50 MB, a title
// of many highlighted words.
void TestHostileProjects::extremeProjectsArePlayedOrRefused() {
    // Each lambda below builds one oversized project from the valid one and returns its JSON in
    // compact form, since indentation would add greatly to files of this size.
    const QJsonArray clips = m_valid.value("clips").toArray();
    // In a row, the six valid clips repeat one second apart: entry 7 is a copy of clip 1 at 7 s
    // with id 8. Stacked, all are copies of clip 0 at time 0, spread over three tracks.
    const auto withClips = [&](int count, bool stacked) {
        QJsonObject project = m_valid;
        QJsonArray many;
        for (int i = 0; i < count; ++i) {
            QJsonObject clip = clips[stacked ? 0 : i % 6].toObject();
            clip["id"] = i + 1;
            // Copies would otherwise all share the link id of the clip they came from and count as
            // one linked group.
            clip["lid"] = 0;
            clip["in"] = stacked ? 0.0 : double(i);
            if (stacked)
                clip["trk"] = i % 3;
            many.append(clip);
        }
        project["clips"] = many;
        // Must lie above the ids handed out here, as new clips get their id from it.
        project["nextClipId"] = count + 1;
        return QJsonDocument(project).toJson(QJsonDocument::Compact);
    };
    const auto withManyKeys = [&](int count) {
        QJsonObject project = m_valid;
        QJsonArray edited = clips;
        QJsonObject clip = edited[0].toObject();
        // Through a sorted map: inserting each key into a QJsonObject moves
        // the ones after it, which for this many keys costs minutes under the sanitizers.
        QVariantMap keys;
        // Thirty keys per second, so 100000 of them span about 3333 s. Key 45 is named "1.500000";
        // six decimals keep neighbours, 0.033 s apart, from sharing a name.
        for (int i = 0; i < count; ++i)
            keys.insert(QString::number(i / 30.0, 'f', 6), double(i % 100));
        clip["posX"] = QJsonObject{{"base", 0.0}, {"kf", true}, {"keys", QJsonObject::fromVariantMap(keys)}};
        edited[0] = clip;
        project["clips"] = edited;
        return QJsonDocument(project).toJson(QJsonDocument::Compact);
    };
    // 50 << 20 is 52428800 characters, built once and shared by both projects with a long name.
    const QString longName(50 << 20, u'n');
    // The long name is either the folder of a media entry, then listed among the project's folders
    // too, or the path of its file.
    const auto withLongName = [&](bool asFolder) {
        QJsonObject project = m_valid;
        QJsonArray media = project.value("media").toArray();
        QJsonObject entry = media[0].toObject();
        if (asFolder) {
            entry["folder"] = longName;
            project["binFolders"] = QJsonArray{longName};
        } else {
            entry["path"] = QLatin1Char('/') + longName + QStringLiteral(".mp4");
        }
        media[0] = entry;
        project["media"] = media;
        return QJsonDocument(project).toJson(QJsonDocument::Compact);
    };
    // A title of many timed words, each drawn with outline and shadow; every
    // tick asks for another active word.
    const auto withHighlightedTitle = [](int words) {
        TimelineModel model;
        model.resetForNewProject();
        TextProperties props;
        props.useHighlight = true;
        props.text.clear();
        for (int i = 0; i < words; ++i) {
            // Word i is active from i * 0.1 s for 0.09 s, which leaves a short pause before the
            // next. The full text is put together from the same words in the same order.
            props.words.append({QStringLiteral("word%1").arg(i % 97), i * 0.1, i * 0.1 + 0.09});
            props.text += props.words.last().word + QLatin1Char(' ');
        }
        const double length = words * 0.1;
        const int media = GeneratedMedia::addTextMedia(model, props, length, QStringLiteral("Words"));
        // Stacked, each at another word: every tick draws several pictures.
        for (int track = 0; track < 4; ++track) {
            // With 60000 words the title is 6000 s long and each clip 3000 s. The tracks start 0,
            // 750, 1500 and 2250 s into it, so the last ends at 5250 s and all stay inside the
            // source.
            Clip title = clipOf(model, media, ClipType::Video, track, 0.0, length / 2);
            title.sourceIn = track * length / 8;
            model.clips.append(title);
        }
        // The clips use tracks 0 to 3, so the project has to have four.
        model.videoTracks = QList<TimelineModel::TrackState>(4);
        model.finishEdit();
        return QJsonDocument(model.toJson()).toJson(QJsonDocument::Compact);
    };
    // The sanitizer build is many times slower: a fifth of the clips still shows a cost per clip.
    const int manyClips = TestSupport::underSanitizer() ? 20000 : 100000;
    // One project for each child, so that the time limit and the memory peak apply to it alone and
    // not to a batch.
    runAll({withClips(10000, true), withClips(manyClips, false), withManyKeys(100000), withLongName(false),
            withLongName(true), withHighlightedTitle(60000)},
           QStringLiteral("extreme"), 1);
}

// The child's way out comes before any application object is made: a process may have just one,
// and runProjects() needs a QGuiApplication while the test side makes do with a QCoreApplication.
int main(int argc, char** argv) {
    if (argc >= 2 && qstrcmp(argv[1], kProjectsOption) == 0)
        return runProjects(argc, argv);
    QCoreApplication app(argc, argv);
    TestHostileProjects test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hostileprojects.moc"
