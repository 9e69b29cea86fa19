/*
 * Tests the preset panel against real files: each test fills the user preset folder or leaves it
 * empty, builds a PresetsLibraryWidget, and checks its rows, the files it wrote, or a drag it
 * starts. Row 0 is a header, so presets begin at row 1 and counts are one above the number of
 * presets. The executable has a second role: started with the list option, it skips the test
 * runner, shows the panel and prints its row count. The large-folder test runs that role as a
 * child process, so a slow listing hits a time limit instead of stalling the run.
 */
#include "model/TextPreset.h"
#include "panels/PresetsLibraryWidget.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDrag>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMimeData>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

namespace {

// Shared by the test that starts the child and by main, which picks the role from it; the two must
// agree or the child would run the test suite instead.
const char* const kListOption = "--list-presets";
constexpr int kManyPresets = 5000;

// In a child process: the panel on screen over the folder the parent filled,
// refreshed as a saved preset refreshes it and laid out; prints its count.
int listPresetsShown(int argc, char** argv) {
    // The platform plugin is chosen while QApplication is constructed, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    PresetsLibraryWidget list;
    list.resize(400, 600);
    list.show();
    if (!QTest::qWaitForWindowExposed(&list))
        return 1;
    list.refresh();
    // Paints at once instead of queuing an update, so the cost of laying out and drawing the rows
    // falls inside the parent's time limit.
    list.viewport()->repaint();
    // The count includes the header row, and the parent compares this text exactly, so the wording
    // must match on both sides.
    std::printf("entries %d\n", int(list.count()));
    return 0;
}

// Exposes the drag so that a test can start one.
class DraggablePresets : public PresetsLibraryWidget {
public:
    using PresetsLibraryWidget::startDrag;
};

// Returns void because QVERIFY leaves the enclosing function with a plain return. The folder is
// made first, since QFile creates a file but not its missing parent directories.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Starts at row 1 to skip the header, whose caption lives in a label widget and not in the item
// text.
QStringList entryNames(const QListWidget& list) {
    QStringList names;
    for (int row = 1; row < list.count(); ++row)
        names << list.item(row)->text();
    return names;
}

// An unreadable file, invalid JSON and a top-level array all give an empty object, so callers
// notice them through the value comparisons that follow.
QJsonObject readObject(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

// Qt Test runs init and cleanup around each test function and each data row, and pairs a function
// with its table through the _data suffix.
class TestPresetsLibraryWidget : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void freshFolderGetsTheFourBuiltInsListedAfterTheHeader();
    void builtInPresetFiles_data();
    void builtInPresetFiles();
    void ownPresetMeansNothingIsWritten();
    void removingEveryUserPresetBringsTheBuiltInsBack();
    void shownNames_data();
    void shownNames();
    void earlierFolderWinsForTheSameFileName();
    void filesAreListedInNameOrderIgnoringCase();
    void dragCarriesThePresetPath();
    void dragWithoutSelectionDoesNothing();
    void headerWidthFollowsTheViewport();
    void manyPresetsAreListedWhileShown();

private:
    // Shared by the whole run and deleted with the test object; cleanup empties its preset folder
    // between tests so that a shipped preset from one test is not listed in the next.
    QTemporaryDir appImageDir;
};

void TestPresetsLibraryWidget::init() {
    // Starting with no user folder is what makes the panel write its built-in presets; a leftover
    // file would suppress them.
    QDir(TextPreset::userFolder()).removeRecursively();
    qunsetenv("APPIMAGE");
}

void TestPresetsLibraryWidget::cleanup() {
    qunsetenv("APPIMAGE");
    QDir(appImageDir.filePath(TextPreset::folderName)).removeRecursively();
}

void TestPresetsLibraryWidget::freshFolderGetsTheFourBuiltInsListedAfterTheHeader() {
    PresetsLibraryWidget list;
    QCOMPARE(QDir(TextPreset::userFolder()).entryList(QDir::Files),
             QStringList({"01_basic_title.vltext", "02_lower_third.vltext", "03_rolling_credits.vltext",
                          "04_cinematic_typewriter.vltext"}));
    // Four presets plus the header row.
    QCOMPARE(list.count(), 5);
    QListWidgetItem* header = list.item(0);
    // With no flags the header can be neither selected nor dragged, unlike the preset rows.
    QCOMPARE(header->flags(), Qt::NoItemFlags);
    auto* label = qobject_cast<QLabel*>(list.itemWidget(header));
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("TEXT PRESETS"));
    QCOMPARE(entryNames(list), QStringList({"Basic Title", "Lower Third", "Rolling Credits", "Typewriter Data"}));
    const QListWidgetItem* first = list.item(1);
    QCOMPARE(first->data(Qt::UserRole).toString(),
             QDir(TextPreset::userFolder()).absoluteFilePath("01_basic_title.vltext"));
    QVERIFY(first->flags() & Qt::ItemIsDragEnabled);
    QCOMPARE(first->icon().pixmap(160, 90).toImage().pixelColor(2, 2), QColor(40, 40, 40));
}

void TestPresetsLibraryWidget::builtInPresetFiles_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("duration");
    QTest::addColumn<int>("size");
    QTest::addColumn<double>("textPosY");
    QTest::addColumn<int>("align");
    QTest::addColumn<int>("animStyle");
    QTest::addColumn<double>("animSpeed");
    QTest::addColumn<QString>("firstLine");
    QTest::newRow("basic") << "01_basic_title.vltext" << "Basic Title" << 5.0 << 150 << -1.0 << 1 << 0 << 15.0
                           << "BASIC TITLE";
    QTest::newRow("lower third") << "02_lower_third.vltext" << "Lower Third" << 5.0 << 70 << 800.0 << 0 << 0
                                 << 15.0 << "Alex Morgan";
    QTest::newRow("credits") << "03_rolling_credits.vltext" << "Rolling Credits" << 15.0 << 60 << -1.0 << 1 << 2
                             << 120.0 << "CREDITS";
    QTest::newRow("typewriter") << "04_cinematic_typewriter.vltext" << "Typewriter Data" << 5.0 << 45 << 850.0
                                << 0 << 1 << 25.0 << "LOCATION: UNKNOWN";
}

void TestPresetsLibraryWidget::builtInPresetFiles() {
    QFETCH(QString, fileName);
    QFETCH(QString, name);
    QFETCH(double, duration);
    QFETCH(int, size);
    QFETCH(double, textPosY);
    QFETCH(int, align);
    QFETCH(int, animStyle);
    QFETCH(double, animSpeed);
    QFETCH(QString, firstLine);

    // Constructing the panel writes the files, so it must happen before the file is read.
    PresetsLibraryWidget list;
    const QJsonObject file = readObject(QDir(TextPreset::userFolder()).filePath(fileName));
    QCOMPARE(file.value("type").toString(), QStringLiteral("TextPreset"));
    QCOMPARE(file.value("name").toString(), name);
    QCOMPARE(file.value("duration").toDouble(), duration);

    const QJsonObject transforms = file.value("transforms").toObject();
    const std::pair<const char*, double> bases[] = {{"posX", 0}, {"posY", 0}, {"scX", 1},
                                                    {"scY", 1},  {"rot", 0},  {"opac", 1}};
    // Together with the loop over six known keys, the size check rules out extra properties.
    QCOMPARE(transforms.size(), 6);
    for (const auto& [key, base] : bases) {
        const QJsonObject property = transforms.value(key).toObject();
        QCOMPARE(property.value("base").toDouble(-99), base);
        // Comparing QJsonValue objects also checks the type: a missing key is undefined, not
        // false, whereas toBool() would hide the difference.
        QCOMPARE(property.value("kf"), QJsonValue(false));
        // Checked before emptiness because toObject() turns a missing or wrongly typed value into
        // an empty object, which would pass the next line.
        QVERIFY2(property.value("keys").isObject(), key);
        QVERIFY(property.value("keys").toObject().isEmpty());
    }

    // Fields not set here keep their defaults, so the final comparison also proves that the
    // built-in preset leaves them at default values.
    TextProperties expected;
    expected.size = size;
    expected.posY = textPosY;
    expected.align = align;
    expected.animStyle = animStyle;
    expected.animSpeed = animSpeed;
    TextProperties written;
    written.fromJson(file.value("textProps").toObject());
    QCOMPARE(written.text.section('\n', 0, 0), firstLine);
    expected.text = written.text; // the sample names are free
    QCOMPARE(written, expected);
}

void TestPresetsLibraryWidget::ownPresetMeansNothingIsWritten() {
    // The upper-case suffix is deliberate: the file must still count as a preset, both for listing
    // and for holding back the built-ins.
    writeBytes(QDir(TextPreset::userFolder()).filePath("Mine.VLTEXT"), R"({"name": "My Own"})");
    PresetsLibraryWidget list;
    QCOMPARE(QDir(TextPreset::userFolder()).entryList(QDir::Files), QStringList({"Mine.VLTEXT"}));
    QCOMPARE(entryNames(list), QStringList({"My Own"}));
}

void TestPresetsLibraryWidget::removingEveryUserPresetBringsTheBuiltInsBack() {
    PresetsLibraryWidget list;
    QDir folder(TextPreset::userFolder());
    for (const QString& name : folder.entryList(QDir::Files))
        QVERIFY(folder.remove(name));
    // Presets elsewhere do not count: only the user's folder is looked at.
    qputenv("APPIMAGE", appImageDir.filePath("Velmora.AppImage").toUtf8());
    // Only the directory part of APPIMAGE matters here: the named image is never created, and the
    // presets folder beside it is searched.
    writeBytes(appImageDir.filePath("presets/Shipped.vltext"), R"({"name": "Shipped"})");
    list.refresh();
    QCOMPARE(folder.entryList(QDir::Files).size(), 4);
    // The shipped preset comes first because its folder is searched before the user's, not because
    // of its name.
    QCOMPARE(entryNames(list),
             QStringList({"Shipped", "Basic Title", "Lower Third", "Rolling Credits", "Typewriter Data"}));
}

void TestPresetsLibraryWidget::shownNames_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("shown");
    QTest::newRow("name key") << "a.vltext" << QByteArray(R"({"name": "Neon Glow"})") << "Neon Glow";
    QTest::newRow("no name key") << "My_Title.vltext" << QByteArray(R"({"duration": 3})") << "My Title";
    QTest::newRow("invalid JSON") << "Broken_One.vltext" << QByteArray("{not json") << "Broken One";
    QTest::newRow("array, not object") << "List_Doc.vltext" << QByteArray(R"(["name"])") << "List Doc";
    // The key exists, so the file name is not used as a fallback; a number read as a string gives
    // empty text.
    QTest::newRow("name not a string") << "Numbered.vltext" << QByteArray(R"({"name": 7})") << "";
    // Two_Dots.v2.vltext loses everything from the first dot, then underscores become spaces,
    // giving "Two Dots". The empty contents force this fallback.
    QTest::newRow("base name up to the first dot")
        << "Two_Dots.v2.vltext" << QByteArray("") << "Two Dots";
}

void TestPresetsLibraryWidget::shownNames() {
    QFETCH(QString, fileName);
    QFETCH(QByteArray, contents);
    QFETCH(QString, shown);
    const QString path = QDir(TextPreset::userFolder()).filePath(fileName);
    writeBytes(path, contents);
    PresetsLibraryWidget list;
    // One header and one preset: the file already in the user folder keeps the built-ins from
    // being written.
    QCOMPARE(list.count(), 2);
    QCOMPARE(list.item(1)->text(), shown);
    QCOMPARE(list.item(1)->data(Qt::UserRole).toString(), QFileInfo(path).absoluteFilePath());
}

void TestPresetsLibraryWidget::earlierFolderWinsForTheSameFileName() {
    qputenv("APPIMAGE", appImageDir.filePath("Velmora.AppImage").toUtf8());
    const QString shipped = appImageDir.filePath("presets/Same_Name.vltext");
    // Without a name key this entry shows "Same Name", taken from its file name, which lets
    // other.vltext produce the same text on purpose.
    writeBytes(shipped, R"({"duration": 4})");
    writeBytes(QDir(TextPreset::userFolder()).filePath("Same_Name.vltext"), R"({"name": "User Copy"})");
    writeBytes(QDir(TextPreset::userFolder()).filePath("other.vltext"), R"({"name": "Same Name"})");
    PresetsLibraryWidget list;
    // Only file names decide: a different file showing the same name is listed too.
    QCOMPARE(entryNames(list), QStringList({"Same Name", "Same Name"}));
    // Both rows read the same, so only the stored paths tell which file each one stands for.
    QCOMPARE(list.item(1)->data(Qt::UserRole).toString(), QFileInfo(shipped).absoluteFilePath());
    QCOMPARE(list.item(2)->data(Qt::UserRole).toString(),
             QDir(TextPreset::userFolder()).absoluteFilePath("other.vltext"));
}

void TestPresetsLibraryWidget::filesAreListedInNameOrderIgnoringCase() {
    // Case-sensitive order would put every capital before "apple".
    for (const char* name : {"cherry.vltext", "Banana.vltext", "apple.vltext", "Date.VLTEXT"})
        writeBytes(QDir(TextPreset::userFolder()).filePath(QString::fromLatin1(name)), "");
    // The files are empty, so the names shown come from the file names, and they were written out
    // of order so that creation order cannot pass for sorting.
    PresetsLibraryWidget list;
    QCOMPARE(entryNames(list), QStringList({"apple", "Banana", "cherry", "Date"}));
}

void TestPresetsLibraryWidget::dragCarriesThePresetPath() {
    DraggablePresets list;
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    list.item(2)->setSelected(true);
    QString carried;
    QSize pictureSize;
    QPoint hotSpot;
    // startDrag runs its own event loop until the drag ends, so the checks are queued beforehand
    // and fire inside it. The values are copied out because the drag object may be gone once
    // startDrag returns. If no drag is found they stay empty and the comparisons below fail.
    QTimer::singleShot(0, &list, [&] {
        if (auto* drag = list.findChild<QDrag*>()) {
            carried = drag->mimeData()->text();
            pictureSize = drag->pixmap().size();
            hotSpot = drag->hotSpot();
        }
        // Ends the nested loop; without it startDrag would keep waiting for a drop.
        QDrag::cancel();
    });
    list.startDrag(Qt::CopyAction | Qt::MoveAction);
    QCOMPARE(carried, "quillet/preset:" + QDir(TextPreset::userFolder()).absoluteFilePath("02_lower_third.vltext"));
    QCOMPARE(pictureSize, QSize(160, 90));
    // The hot spot is the middle of the 160 by 90 picture.
    QCOMPARE(hotSpot, QPoint(80, 45));
}

void TestPresetsLibraryWidget::dragWithoutSelectionDoesNothing() {
    DraggablePresets list;
    list.clearSelection();
    list.startDrag(Qt::CopyAction);
    QVERIFY(!list.findChild<QDrag*>());
}

void TestPresetsLibraryWidget::headerWidthFollowsTheViewport() {
    PresetsLibraryWidget list;
    // A scroll bar that comes and goes would change the viewport under the test.
    list.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list.resize(400, 300);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    // Covers the frame and the permanent scroll bar, so resizing to n + frame gives a viewport
    // exactly n wide.
    const int frame = list.width() - list.viewport()->width();
    list.resize(100 + frame, 300);
    QVERIFY(TestSupport::waitFor([&] { return list.viewport()->width() == 100; }));
    list.refresh();
    // A viewport of 100 is not yet wide enough to be followed, so the header takes the fixed width
    // of 300 instead of 100 - 25 = 75.
    QCOMPARE(list.item(0)->sizeHint(), QSize(300, 35));
    list.resize(101 + frame, 300);
    // One pixel more crosses the limit: 101 - 25 = 76. No refresh is called, so the resize alone
    // must update the header.
    QVERIFY(TestSupport::waitFor([&] { return list.item(0)->sizeHint() == QSize(76, 35); }));
    list.resize(400 + frame, 300);
    QVERIFY(TestSupport::waitFor([&] { return list.item(0)->sizeHint() == QSize(375, 35); }));
}

// A folder of thousands of presets is listed in one pass: the child, given
// far more time than that takes, must end with every entry listed.
void TestPresetsLibraryWidget::manyPresetsAreListedWhileShown() {
    const QDir folder(TextPreset::userFolder());
    for (int i = 0; i < kManyPresets; ++i)
        writeBytes(folder.filePath(QStringLiteral("preset_%1.vltext").arg(i, 5, 10, QLatin1Char('0'))),
                   QStringLiteral(R"({"name": "Preset %1", "duration": 3})").arg(i).toUtf8());
    // Sanitizer builds run much slower and get three times the limit.
    const int limitMs = TestSupport::underSanitizer() ? 90000 : 30000;
    const QList<TestSupport::ChildRun> runs =
        TestSupport::runChildren({{QString::fromLatin1(kListOption)}}, 1, limitMs);
    // Checked before the output so that a child that failed reports its own reason, not just a
    // count mismatch.
    QVERIFY2(runs.first().failure().isEmpty(), qPrintable(runs.first().failure()));
    QCOMPARE(runs.first().output.trimmed(), QByteArray("entries ") + QByteArray::number(kManyPresets + 1));
}

int main(int argc, char** argv) {
    // Decided before anything else, because the child role builds its own QApplication, of which a
    // process may hold only one, and Qt Test would not recognise the option.
    if (argc >= 2 && qstrcmp(argv[1], kListOption) == 0)
        return listPresetsShown(argc, argv);
    QApplication app(argc, argv);
    TestPresetsLibraryWidget test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_presetslibrarywidget.moc"
