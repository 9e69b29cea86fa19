#include "model/PrivateTempDir.h"

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

class TestPrivateTempDir : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void createsAPrivateFolder();
    void refusesAFolderOthersCanEnter();
    void refusesASymbolicLink();
    void createsFilesExclusively();
};

// Other test programs share the suite's temporary folder while this one
// deletes and plants things in it, so this program works in a folder of its own.
void TestPrivateTempDir::initTestCase() {
    static QTemporaryDir ownTemp;
    QVERIFY(ownTemp.isValid());
    qputenv("TMPDIR", QFile::encodeName(ownTemp.path()));
    QCOMPARE(QDir::tempPath(), ownTemp.path());
}

static QString expectedPath() { return QDir::tempPath() + QStringLiteral("/velmora-%1").arg(getuid()); }

static void removeExpected() {
    QFile::remove(expectedPath());
    QDir(expectedPath()).removeRecursively();
}

void TestPrivateTempDir::createsAPrivateFolder() {
    removeExpected();
    const QString dir = PrivateTempDir::path();
    QCOMPARE(dir, expectedPath());
    struct stat info {};
    QCOMPARE(stat(QFile::encodeName(dir).constData(), &info), 0);
    QCOMPARE(int(info.st_mode & 0777), 0700);
    QCOMPARE(PrivateTempDir::filePath("a.mov"), dir + "/a.mov");
    QCOMPARE(PrivateTempDir::path(), dir); // a second call reuses it
}

void TestPrivateTempDir::refusesAFolderOthersCanEnter() {
    removeExpected();
    QVERIFY(QDir().mkpath(expectedPath()));
    chmod(QFile::encodeName(expectedPath()).constData(), 0777);
    QVERIFY(PrivateTempDir::path().isEmpty());
    QVERIFY(PrivateTempDir::filePath("x").isEmpty());
    removeExpected();
}

void TestPrivateTempDir::refusesASymbolicLink() {
    removeExpected();
    QTemporaryDir target;
    QVERIFY(QFile::link(target.path(), expectedPath()));
    QVERIFY(PrivateTempDir::path().isEmpty());
    removeExpected();
}

void TestPrivateTempDir::createsFilesExclusively() {
    removeExpected();
    std::unique_ptr<QFile> file = PrivateTempDir::createFile("new.png");
    QVERIFY(file);
    QCOMPARE(file->fileName(), PrivateTempDir::filePath("new.png"));
    QVERIFY(file->isWritable());
    file->write("first");
    file->close();
    // A second creation under the name never writes into what is there.
    QVERIFY(!PrivateTempDir::createFile("new.png"));
    QFile existing(PrivateTempDir::filePath("new.png"));
    QVERIFY(existing.open(QIODevice::ReadOnly));
    QCOMPARE(existing.readAll(), QByteArray("first"));
    // Nor through a link planted under the name.
    const QString target = QDir::tempPath() + "/elsewhere";
    QVERIFY(QFile::link(target, PrivateTempDir::filePath("link.png")));
    QVERIFY(!PrivateTempDir::createFile("link.png"));
    QVERIFY(!QFileInfo::exists(target));
}

QTEST_GUILESS_MAIN(TestPrivateTempDir)
#include "tst_privatetempdir.moc"
