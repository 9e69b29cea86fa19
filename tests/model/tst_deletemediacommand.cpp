/*
 * Checks DeleteMediaCommand through a QUndoStack: pushing a command runs its redo(), which removes
 * media entries, the clips that use them and, when named, bin folders in one undo step. The tests
 * snapshot the model as JSON before the push and compare it after undo(), so a lost clip, media
 * entry or folder position shows up as a difference. Redo is then expected to reach the same
 * result as the first push.
 */
#include "model/CommandTestSupport.h"
#include "model/DeleteMediaCommand.h"

#include <QUndoStack>
#include <QtTest>

using namespace CommandTestSupport;

class TestDeleteMediaCommand : public QObject {
    Q_OBJECT

private slots:
    void undoRestoresClipsAndMedia();
    void mediaWithoutClipsIsOneStepToo();
    void foldersGoAndComeBackInTheirPlaces_data();
    void foldersGoAndComeBackInTheirPlaces();
};

namespace {

// Clips 1 and 2 are a linked pair on media 1, and clip 3 is moved to media 2. Deleting media 1
// therefore takes positions 0 and 1 and leaves clip 3 alone.
TimelineModel projectWithTwoMedia() {
    TimelineModel model = modelWith({videoClip(1, 0, 2, 0, 1), audioClip(2, 0, 2, 0, 1), videoClip(3, 2, 1)});
    model.media.clear();
    for (int id : {1, 2}) {
        MediaSource m;
        m.id = id;
        m.path = QStringLiteral("/m/%1.mp4").arg(id);
        m.waveform = {1, 2, 3};
        model.media.insert(id, m);
    }
    model.clips[2].mediaId = 2;
    model.nextMediaId = 3;
    model.finishEdit();
    return model;
}

} // namespace

void TestDeleteMediaCommand::undoRestoresClipsAndMedia() {
    TimelineModel model = projectWithTwoMedia();
    const QJsonObject before = model.toJson();
    QUndoStack stack;
    QCOMPARE(DeleteMediaCommand::clipsUsing(model, {1}), QList<int>({0, 1}));
    stack.push(new DeleteMediaCommand(&model, {1}));
    QCOMPARE(stack.count(), 1);
    QCOMPARE(stack.undoText(), QStringLiteral("Delete"));
    QVERIFY(!model.media.contains(1));
    QCOMPARE(model.clips.size(), 1);
    QCOMPARE(model.clips[0].id, 3);
    stack.undo();
    QCOMPARE(model.toJson(), before);
    QCOMPARE(model.findMedia(1)->waveform, QList<std::uint8_t>({1, 2, 3})); // caches come back too
    stack.redo();
    QVERIFY(!model.media.contains(1));
    QCOMPARE(model.clips.size(), 1);
}

void TestDeleteMediaCommand::mediaWithoutClipsIsOneStepToo() {
    TimelineModel model = projectWithTwoMedia();
    model.clips.removeAt(2);
    QUndoStack stack;
    // A repeated id and an id with no media must be harmless: media 2 goes once, and undo brings
    // back two entries, with none made for 9.
    stack.push(new DeleteMediaCommand(&model, {2, 2, 9}));
    QVERIFY(!model.media.contains(2));
    QCOMPARE(model.clips.size(), 2);
    stack.undo();
    QVERIFY(model.media.contains(2));
    QCOMPARE(model.media.size(), 2);
}

void TestDeleteMediaCommand::foldersGoAndComeBackInTheirPlaces_data() {
    QTest::addColumn<QStringList>("deleted");
    QTest::addColumn<QStringList>("remaining");
    QTest::newRow("the first") << QStringList{"A"} << QStringList{"B", "C", "B"};
    QTest::newRow("one in the middle") << QStringList{"C"} << QStringList{"A", "B", "B"};
    // Order matters on undo: putting C back at 2 before A at 0 would give A, B, B, C instead of A,
    // B, C, B.
    QTest::newRow("two, the later first") << QStringList{"C", "A"} << QStringList{"B", "B"};
    QTest::newRow("a repeated name: its first") << QStringList{"B"} << QStringList{"A", "C", "B"};
    QTest::newRow("a name not listed") << QStringList{"Z"} << QStringList{"A", "B", "C", "B"};
}

// The saved folder list ("binFolders") is as it was after an undo, order included.
void TestDeleteMediaCommand::foldersGoAndComeBackInTheirPlaces() {
    QFETCH(QStringList, deleted);
    QFETCH(QStringList, remaining);
    TimelineModel model = projectWithTwoMedia();
    model.binFolders = {"A", "B", "C", "B"};
    // The deleted medium sits in the first deleted folder, so its folder name has to come back as
    // well, even "Z", which the list does not hold.
    model.media[1].folder = deleted.first();
    const QJsonObject before = model.toJson();
    QUndoStack stack;
    stack.push(new DeleteMediaCommand(&model, {1}, deleted));
    QCOMPARE(model.binFolders, remaining);
    stack.undo();
    QCOMPARE(model.toJson(), before);
    stack.redo();
    QCOMPARE(model.binFolders, remaining);
}

QTEST_MAIN(TestDeleteMediaCommand)
#include "tst_deletemediacommand.moc"
