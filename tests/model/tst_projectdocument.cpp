/*
 * Exercises saving, loading and relinking of whole projects on a real file system. Many tests
 * start from sampleProject, write it with ProjectDocument::save or alter its JSON by hand, and
 * load into a model that already has content, which must stay as it was when the load fails. Files
 * go into one temporary folder shared by the tests, so each test uses file names of its own.
 * Relinking works on MovedMedia, whose entries point at a folder that does not exist, with a
 * callback that answers where a file is now.
 */
#include "model/MediaRelinker.h"
#include "model/ProjectDocument.h"
#include "model/TimelineModel.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

using TestSupport::mediaPath;

class TestProjectDocument : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void savedProjectReadsBackEqual();
    void saveIntoReadOnlyFolderFailsAndKeepsOldFile();
    void saveOntoAFullDiskFailsAndKeepsOldFile_data();
    void saveOntoAFullDiskFailsAndKeepsOldFile();
    void failedLoadLeavesTheOpenProjectAlone_data();
    void failedLoadLeavesTheOpenProjectAlone();
    void projectPathsThatCannotEndAreRefused_data();
    void projectPathsThatCannotEndAreRefused();
    void loadKeepsSettingsWhenTheFileHasNone();
    void vanishedRendersAreNotReady();
    void extensionIsAppendedCaseSensitively_data();
    void extensionIsAppendedCaseSensitively();
    void autosaveFallsBackToTheUserDataFolder();
    void unsavedWork_data();
    void unsavedWork();
    void filesMovedTogetherAskOnce();
    void cancelledLocateStillOffersTheNext();

private:
    static TimelineModel sampleProject();
    // Removed with everything in it when the test object is destroyed.
    QTemporaryDir m_dir;
};

void TestProjectDocument::initTestCase() {
    // Test mode moves QStandardPaths to a separate location, so the autosave test does not write
    // into the real data folder of whoever runs it.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
}

// Builds the small project the other tests rely on: one media entry, which gets id 1, and one clip
// from 1.5 to 3.5 s with a single position key of 40 at 0.5.
TimelineModel TestProjectDocument::sampleProject() {
    TimelineModel model;
    model.resetForNewProject();
    model.projectSettings = {1280, 720, 25.0};
    const int id = model.addMedia(mediaPath("av.mp4"), 3.0);
    Clip clip;
    // Taking the id from the counter keeps the counter above the ids in use.
    clip.id = model.nextClipId++;
    clip.mediaId = id;
    clip.start = 1.5;
    clip.duration = 2.0;
    clip.posX.keyframed = true;
    clip.posX.keys.insert(0.5, 40.0);
    model.clips.append(clip);
    model.finishEdit();
    return model;
}

void TestProjectDocument::savedProjectReadsBackEqual() {
    const TimelineModel saved = sampleProject();
    const QString path = m_dir.filePath("roundtrip.vlproj");
    QVERIFY(ProjectDocument::save(saved, path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("\n    \"")); // indented

    TimelineModel loaded;
    const ProjectDocument::LoadResult result = ProjectDocument::load(path, loaded);
    QCOMPARE(result.status, ProjectDocument::LoadStatus::Loaded);
    const QJsonObject expected = saved.toJson();
    const QJsonObject actual = loaded.toJson();
    QCOMPARE(actual.keys(), expected.keys());
    // Comparing key by key makes a failure name the part of the document that differs.
    for (const QString& key : expected.keys())
        QVERIFY2(actual.value(key) == expected.value(key), qPrintable(key));
    QCOMPARE(loaded.clips.size(), 1);
    QCOMPARE(loaded.clips[0].posX.keys.value(0.5), 40.0);
}

void TestProjectDocument::saveIntoReadOnlyFolderFailsAndKeepsOldFile() {
    QTemporaryDir folder;
    const QString path = folder.filePath("p.vlproj");
    TimelineModel first = sampleProject();
    QVERIFY(ProjectDocument::save(first, path));
    // The lambda's file object is destroyed on return, so the file is closed again before the next
    // save is tried.
    const QByteArray before = [&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    TimelineModel changed = sampleProject();
    changed.clips.clear();
    // A folder nobody can create files in, the superuser included.
    QVERIFY(!ProjectDocument::save(changed, QStringLiteral("/proc/velmora_test.vlproj")));
    // A parent folder that does not exist makes save fail; it is not created on the way.
    QVERIFY(!ProjectDocument::save(changed, folder.filePath("no/such/folder/p.vlproj")));
    // A target that cannot be replaced keeps its old content.
    QVERIFY(QDir(folder.path()).mkdir("taken.vlproj"));
    // A directory holds the target name here, so no file can take its place.
    QVERIFY(!ProjectDocument::save(changed, folder.filePath("taken.vlproj")));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
}

// Qt buffers 16 KiB before writing: a smaller document first fails at the
// final flush, a larger one already in write().
void TestProjectDocument::saveOntoAFullDiskFailsAndKeepsOldFile_data() {
    QTest::addColumn<int>("keys");
    QTest::newRow("below the write buffer") << 200;
    QTest::newRow("above the write buffer") << 5000;
}

void TestProjectDocument::saveOntoAFullDiskFailsAndKeepsOldFile() {
    QFETCH(int, keys);
    QTemporaryDir folder;
    const QString path = folder.filePath("p.vlproj");
    QVERIFY(ProjectDocument::save(sampleProject(), path));
    QFile old(path);
    QVERIFY(old.open(QIODevice::ReadOnly));
    const QByteArray before = old.readAll();
    old.close();

    TimelineModel bigger = sampleProject();
    // The times 0, 0.01, 0.02 and so on are distinct, so each round adds one key and the document
    // grows with the row's count.
    for (int i = 0; i < keys; ++i)
        bigger.clips[0].posY.keys.insert(i * 0.01, i);
    const qint64 size = QJsonDocument(bigger.toJson()).toJson(QJsonDocument::Indented).size();
    // The new document has to exceed the limit set below, the old size plus 512, or the save could
    // succeed.
    QVERIFY(size > before.size() + 1024);
    // Ties each row to its side of the buffer: 200 keys must stay under 16384 bytes and 5000 must
    // not, otherwise both rows would fail at the same point.
    QCOMPARE(size < 16384, keys < 1000);
    bool saved = true;
    {
        // The inner block ends the life of the limit object before the files are read and listed
        // again.
        TestSupport::FileSizeLimit disk(before.size() + 512);
        saved = ProjectDocument::save(bigger, path);
    }
    QVERIFY(!saved);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), before);
    // No partly written file may be left beside the old one.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{"p.vlproj"});
}

void TestProjectDocument::failedLoadLeavesTheOpenProjectAlone_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("status");
    // Empty content tells the test body to create no file at all.
    QTest::newRow("missing file") << QByteArray() << int(ProjectDocument::LoadStatus::Unreadable);
    QTest::newRow("not json") << QByteArray("{ broken") << int(ProjectDocument::LoadStatus::Corrupt);
    // Valid JSON, but the top level has to be an object.
    QTest::newRow("json array") << QByteArray("[1,2]") << int(ProjectDocument::LoadStatus::Corrupt);
    // An object without the arrays of a project is refused as well.
    QTest::newRow("unrelated object")
        << QByteArray("{\"a\": 1}") << int(ProjectDocument::LoadStatus::Corrupt);
}

void TestProjectDocument::failedLoadLeavesTheOpenProjectAlone() {
    QFETCH(QByteArray, content);
    // The row name in the path keeps the rows apart, so the row without a file cannot meet one
    // written by another row.
    const QString path = m_dir.filePath(QStringLiteral("bad_%1.vlproj").arg(QTest::currentDataTag()));
    if (!content.isEmpty()) {
        // Leaving the block closes the file, which flushes the content before load opens it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    TimelineModel open = sampleProject();
    const QJsonObject before = open.toJson();
    // Some of these files are opened and read before they turn out to be corrupt, yet the model
    // passed in must come out with identical JSON: load may not leave half-read state in it.
    const ProjectDocument::LoadResult result = ProjectDocument::load(path, open);
    QTEST(int(result.status), "status");
    QCOMPARE(open.toJson(), before);
}

void TestProjectDocument::projectPathsThatCannotEndAreRefused_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    // A FIFO or a device would block the window forever.
    QTest::newRow("FIFO") << mediaPath("corpus/fifo.vlproj") << int(ProjectDocument::LoadStatus::Unreadable);
    // Reading /dev/zero never reaches an end, so waiting for the whole content before refusing it
    // would hang.
    QTest::newRow("device") << QStringLiteral("/dev/zero") << int(ProjectDocument::LoadStatus::Unreadable);
    QTest::newRow("folder") << mediaPath("corpus") << int(ProjectDocument::LoadStatus::Unreadable);
    // An empty path asks the test body to create the oversized file itself.
    QTest::newRow("larger than any project") << QString() << int(ProjectDocument::LoadStatus::Corrupt);
}

void TestProjectDocument::projectPathsThatCannotEndAreRefused() {
    QFETCH(QString, path);
    if (path.isEmpty()) {
        path = m_dir.filePath("huge.vlproj");
        QFile huge(path);
        QVERIFY(huge.open(QIODevice::WriteOnly));
        // 300 << 20 is 314572800 bytes, all of which read as zero.
        QVERIFY(huge.resize(qint64(300) << 20)); // sparse: costs no disk
    }
    TimelineModel open = sampleProject();
    const QJsonObject before = open.toJson();
    QTEST(int(ProjectDocument::load(path, open).status), "status");
    QCOMPARE(open.toJson(), before);
}

void TestProjectDocument::loadKeepsSettingsWhenTheFileHasNone() {
    QJsonObject document = sampleProject().toJson();
    document.remove("projSettings");
    const QString path = m_dir.filePath("nosettings.vlproj");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(document).toJson());
    // Closing flushes the document, since load reads it through the path and not through this
    // object.
    file.close();
    TimelineModel open;
    // These values differ from the sample's 1280 by 720 at 25, so settings taken from anywhere but
    // this model would show.
    open.projectSettings = {640, 360, 24.0};
    QCOMPARE(ProjectDocument::load(path, open).status, ProjectDocument::LoadStatus::Loaded);
    QCOMPARE(open.projectSettings.width, 640);
    QCOMPARE(open.projectSettings.fps, 24.0);
}

void TestProjectDocument::vanishedRendersAreNotReady() {
    TimelineModel model = sampleProject();
    const int keptId = model.addMedia(mediaPath("tone.wav"), 2.0);
    MediaSource& gone = *model.findMedia(1);
    // Nothing is ever created under this name, while the flag claims a finished render.
    gone.proxyPath = m_dir.filePath("gone_proxy.avi");
    gone.proxyReady = true;
    MediaSource& kept = *model.findMedia(keptId);
    kept.proxyPath = mediaPath("code.mp4"); // a file that exists
    kept.proxyReady = true;
    model.clips[0].opticalFlowPath = m_dir.filePath("gone_flow.mp4");
    model.clips[0].opticalFlowReady = true;
    const QString path = m_dir.filePath("renders.vlproj");
    QVERIFY(ProjectDocument::save(model, path));

    TimelineModel loaded;
    const ProjectDocument::LoadResult result = ProjectDocument::load(path, loaded);
    QCOMPARE(result.status, ProjectDocument::LoadStatus::Loaded);
    // Media 1 is listed because its proxy file is gone; the proxy of the other entry exists and
    // keeps its flag. The lost optical flow file shows only as a cleared flag on the clip.
    QCOMPARE(result.proxiesToRemake, QList<int>({1}));
    QVERIFY(!loaded.findMedia(1)->proxyReady);
    QVERIFY(loaded.findMedia(keptId)->proxyReady);
    QVERIFY(!loaded.clips[0].opticalFlowReady);
}

void TestProjectDocument::extensionIsAppendedCaseSensitively_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    QTest::newRow("no extension") << "/p/film"
                                  << "/p/film.vlproj";
    QTest::newRow("has extension") << "/p/film.vlproj"
                                   << "/p/film.vlproj";
    // Only the exact lower-case ending counts, so VLPROJ is treated as part of the name and gets
    // the extension added.
    QTest::newRow("upper case") << "/p/film.VLPROJ"
                                << "/p/film.VLPROJ.vlproj";
}

void TestProjectDocument::extensionIsAppendedCaseSensitively() {
    QFETCH(QString, chosen);
    QTEST(ProjectDocument::withProjectExtension(chosen), "written");
}

void TestProjectDocument::autosaveFallsBackToTheUserDataFolder() {
    QTemporaryDir program;
    // A folder that can be written is returned as it is, and finding that out must leave nothing
    // behind, hidden files included.
    QCOMPARE(ProjectDocument::autosaveFolder(program.path()), program.path());
    QCOMPARE(QDir(program.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
    // Nothing can be created in /proc, which forces the fallback. The folder returned then has to
    // exist already, because the save below does not make one.
    const QString folder = ProjectDocument::autosaveFolder(QStringLiteral("/proc"));
    QCOMPARE(folder, QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    QVERIFY(QFileInfo(folder).isDir());
    QVERIFY(ProjectDocument::save(sampleProject(), QDir(folder).filePath("autosave.vlproj")));
}

// The rows follow one rule: work is unsaved when the model is not clean, or when it holds media
// and has no title. An import alone therefore counts only while the project is untitled.
void TestProjectDocument::unsavedWork_data() {
    QTest::addColumn<bool>("holdsMedia");
    QTest::addColumn<bool>("clean");
    QTest::addColumn<bool>("titled");
    QTest::addColumn<bool>("unsaved");
    QTest::newRow("empty untitled") << false << true << false << false;
    QTest::newRow("imported into untitled") << true << true << false << true;
    QTest::newRow("imported into titled") << true << true << true << false;
    QTest::newRow("edited titled") << true << false << true << true;
    QTest::newRow("edited empty") << false << false << false << true;
}

void TestProjectDocument::unsavedWork() {
    QFETCH(bool, holdsMedia);
    QFETCH(bool, clean);
    QFETCH(bool, titled);
    TimelineModel model;
    if (holdsMedia)
        model.addMedia("/m/a.mp4", 1.0);
    QTEST(ProjectDocument::hasUnsavedWork(model, clean, titled), "unsaved");
}

namespace {

// Two media whose files moved together into another folder.
struct MovedMedia {
    // Copies both files into new but registers them under old, a folder that is never made, and
    // sets the missing flag by hand. The two entries get ids 1 and 2; the one whose file is
    // present gets 3.
    MovedMedia() {
        QDir(dir.path()).mkpath("new");
        for (const char* name : {"a.wav", "b.wav"}) {
            QFile::copy(mediaPath("tone.wav"), dir.filePath(QStringLiteral("new/") + name));
            const int id = model.addMedia(dir.filePath(QStringLiteral("old/") + name), 2.0);
            model.findMedia(id)->isMissing = true;
        }
        const int present = model.addMedia(mediaPath("tone.wav"), 2.0);
        model.findMedia(present)->name = "kept";
    }
    QTemporaryDir dir;
    TimelineModel model;
};

} // namespace

void TestProjectDocument::filesMovedTogetherAskOnce() {
    MovedMedia moved;
    QCOMPARE(MediaRelinker::missingMediaIds(moved.model), QList<int>({1, 2}));
    // The callback is asked for a.wav with its old folder as the start and answers new/a.wav. The
    // second file, b.wav, is then found in new without a question, so one call relinks two
    // entries.
    QStringList asked;
    const int relinked =
        MediaRelinker::relink(moved.model, [&](const MediaSource& entry, const QString& start) {
            asked << entry.name << start;
            return moved.dir.filePath("new/a.wav");
        });
    QCOMPARE(relinked, 2);
    // The two strings come from a single call: the name and the start folder.
    QCOMPARE(asked, QStringList({"a.wav", moved.dir.filePath("old")}));
    QCOMPARE(moved.model.findMedia(2)->path, moved.dir.filePath("new/b.wav"));
    QVERIFY(!moved.model.findMedia(2)->isMissing);
    QCOMPARE(moved.model.findMedia(2)->name, QStringLiteral("b.wav")); // only path and flag change
    // An entry that was not missing keeps its path.
    QCOMPARE(moved.model.findMedia(3)->path, mediaPath("tone.wav"));
}

void TestProjectDocument::cancelledLocateStillOffersTheNext() {
    MovedMedia moved;
    QStringList asked;
    const int relinked = MediaRelinker::relink(moved.model, [&](const MediaSource& entry, const QString&) {
        asked << entry.name;
        // An empty answer cancels this entry alone: b.wav is still asked for, and only that one is
        // counted and loses its flag.
        return entry.id == 1 ? QString() : moved.dir.filePath("new/b.wav");
    });
    QCOMPARE(relinked, 1);
    QCOMPARE(asked, QStringList({"a.wav", "b.wav"}));
    QVERIFY(moved.model.findMedia(1)->isMissing);
    QVERIFY(!moved.model.findMedia(2)->isMissing);
}

QTEST_MAIN(TestProjectDocument)
#include "tst_projectdocument.moc"
