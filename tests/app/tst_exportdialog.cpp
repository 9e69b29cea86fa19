/*
 * Tests how the export dialog fills its form and how format, preset, bitrate and browse choices
 * change the path and size it reports. The tests build a fresh dialog on the same 1280x720 project
 * at 25 fps, drive its widgets directly and read the outcome mostly through its getters. Combo
 * boxes and number fields are found by their position among the dialog's children, so adding or
 * reordering such widgets shifts what the helpers return. The remembered export folder is kept in
 * QSettings, outside the dialog, and is therefore cleared before each test.
 */
#include "app/ExportDialog.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// QSettings cannot be copied; returning it like this relies on C++17 building the object directly
// in the caller. Used as a temporary, it is destroyed at the end of the statement, which also
// writes out pending changes.
QSettings settings() {
    return QSettings(QStringLiteral("Velmora"), QStringLiteral("Velmora"));
}

ProjectSettings project720() {
    return {1280, 720, 25.0};
}

// The index follows the order of findChildren(), that is, of the object tree. It must be in range,
// as at() does not accept any other.
QComboBox* comboAt(ExportDialog& dialog, int index) {
    return dialog.findChildren<QComboBox*>().at(index);
}
QComboBox* formatBox(ExportDialog& dialog) {
    return comboAt(dialog, 0);
}
QComboBox* presetBox(ExportDialog& dialog) {
    return comboAt(dialog, 1);
}
QComboBox* bitrateBox(ExportDialog& dialog) {
    return comboAt(dialog, 2);
}
// Spin boxes contain a line edit of their own, so this depends on the path field being the first
// one found.
QLineEdit* pathField(ExportDialog& dialog) {
    return dialog.findChild<QLineEdit*>();
}
// The frame rate field is a QDoubleSpinBox, which does not derive from QSpinBox, so it does not
// count towards the index.
QSpinBox* sizeField(ExportDialog& dialog, int index) {
    return dialog.findChildren<QSpinBox*>().at(index);
}
// Compares the whole text, including any mnemonic ampersand: "&Export" would not match "Export".
// Gives null when no button matches.
QPushButton* button(ExportDialog& dialog, const QString& text) {
    for (QPushButton* b : dialog.findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

} // namespace

class TestExportDialog : public QObject {
    Q_OBJECT

private slots:
    void init();
    void buildsTheFormFromTheProject();
    void offersOnlyAnExistingFolder_data();
    void offersOnlyAnExistingFolder();
    void formatChangeRewritesTheExtension_data();
    void formatChangeRewritesTheExtension();
    void presetsSetTheSize_data();
    void presetsSetTheSize();
    void bitrateChoices_data();
    void bitrateChoices();
    void browseSelectsTheFormatOfTheChosenFile_data();
    void browseSelectsTheFormatOfTheChosenFile();

private:
    QTemporaryDir dir;
};

// Qt Test runs this before each test function and again before each data row, so a folder stored
// by one row cannot reach the next.
void TestExportDialog::init() {
    settings().remove(QStringLiteral("Paths/LastExportDir"));
}

void TestExportDialog::buildsTheFormFromTheProject() {
    ExportDialog dialog(project720());
    QCOMPARE(dialog.windowTitle(), QString("Export Media"));
    QCOMPARE(dialog.size(), QSize(450, 250));
    QCOMPARE(formatBox(dialog)->count(), 5);
    QCOMPARE(formatBox(dialog)->itemText(3), QString("Animated GIF (.gif)"));
    QCOMPARE(presetBox(dialog)->itemText(2), QString("Vertical / TikTok (1080x1920)"));
    QCOMPARE(dialog.getWidth(), 1280);
    QCOMPARE(dialog.getHeight(), 720);
    QVERIFY(!sizeField(dialog, 0)->isEnabled());
    QCOMPARE(sizeField(dialog, 0)->minimum(), 100);
    QCOMPARE(sizeField(dialog, 0)->maximum(), 8192);
    QCOMPARE(dialog.getFps(), 25.0);
    auto* fps = dialog.findChild<QDoubleSpinBox*>();
    fps->setValue(29.97);
    QCOMPARE(dialog.getFps(), 29.97);
    // Values outside the range are clamped by the spin box: 500 becomes 240 and 0.2 becomes 1.
    fps->setValue(500);
    QCOMPARE(dialog.getFps(), 240.0);
    fps->setValue(0.2);
    QCOMPARE(dialog.getFps(), 1.0);
    // Three decimals keep a rate such as 23.976 exact; with the default of two it would be rounded
    // to 23.98.
    QCOMPARE(fps->decimals(), 3);

    QVERIFY(button(dialog, "Export")->isDefault());
    // The dialog is never shown, yet reject() and accept() still emit their signals, so one object
    // serves for both buttons.
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    button(dialog, "Cancel")->click();
    QCOMPARE(rejected.count(), 1);
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    button(dialog, "Export")->click();
    QCOMPARE(accepted.count(), 1);
}

// The expected order is the stored folder if it exists, then the movies folder if it exists, then
// the home folder. With "/nonexistent_dir/exports" stored and a movies folder present, the offer
// is export.mp4 in the movies folder.
void TestExportDialog::offersOnlyAnExistingFolder_data() {
    QTest::addColumn<QString>("stored"); // empty: nothing stored
    QTest::addColumn<bool>("moviesFolderExists");
    QTest::addColumn<QString>("expectedFolder");
    const QString home = QDir::homePath();
    const QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    QTest::newRow("nothing stored, no movies folder") << QString() << false << home;
    QTest::newRow("nothing stored, movies folder") << QString() << true << movies;
    QTest::newRow("stored folder exists") << QDir::tempPath() << true << QDir::tempPath();
    QTest::newRow("stored folder is gone") << "/nonexistent_dir/exports" << false << home;
    QTest::newRow("stored folder gone, movies folder") << "/nonexistent_dir/exports" << true << movies;
}

void TestExportDialog::offersOnlyAnExistingFolder() {
    QFETCH(QString, stored);
    QFETCH(bool, moviesFolderExists);
    QFETCH(QString, expectedFolder);
    const QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (moviesFolderExists)
        QVERIFY(QDir().mkpath(movies));
    else
        QDir(movies).removeRecursively();
    if (!stored.isEmpty())
        settings().setValue(QStringLiteral("Paths/LastExportDir"), stored);

    // Built only after the folder and the setting are in place, because the path is read straight
    // after construction.
    ExportDialog dialog(project720());
    QCOMPARE(dialog.getFilePath(), QDir(expectedFolder).filePath("export.mp4"));
    QDir(movies).removeRecursively();
}

void TestExportDialog::formatChangeRewritesTheExtension_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("expected");
    QTest::newRow("export.mp4 to GIF") << "/videos/export.mp4" << 3 << "/videos/export.gif";
    QTest::newRow("typed name kept") << "/videos/holiday.mkv" << 4 << "/videos/holiday.mp3";
    QTest::newRow("only the last extension") << "/videos/cut.v2.avi" << 1 << "/videos/cut.v2.mkv";
    QTest::newRow("no extension") << "/videos/final" << 2 << "/videos/final.avi";
    // Without a file name the dialog falls back to "export": alone for an empty field, behind the
    // folder when the path ends in a slash.
    QTest::newRow("empty field") << "" << 3 << "export.gif";
    QTest::newRow("folder only") << "/videos/" << 4 << "/videos/export.mp3";
}

void TestExportDialog::formatChangeRewritesTheExtension() {
    QFETCH(QString, path);
    QFETCH(int, format);
    QFETCH(QString, expected);
    ExportDialog dialog(project720());
    pathField(dialog)->setText(path);
    // A combo box signals only a real change of index. The rows use formats 1 to 4, none of them
    // the MP4 the dialog starts with, so the path is rewritten in each case.
    formatBox(dialog)->setCurrentIndex(format);
    QCOMPARE(dialog.getFilePath(), expected);
    QCOMPARE(dialog.getWidth(), 1280); // the rest stays
}

void TestExportDialog::presetsSetTheSize_data() {
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("preset");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("editable");
    QTest::newRow("1080p") << 0 << 1 << QSize(1920, 1080) << false;
    QTest::newRow("vertical") << 0 << 2 << QSize(1080, 1920) << false;
    QTest::newRow("4K") << 0 << 3 << QSize(3840, 2160) << false;
    // Starts from 1080p because the project is 1280x720 too; from preset 0 the size would be right
    // even if this preset did nothing.
    QTest::newRow("720p") << 1 << 4 << QSize(1280, 720) << false;
    QTest::newRow("square") << 0 << 5 << QSize(1080, 1080) << false;
    // Custom brings no size of its own: it leaves 3840x2160 in the fields and unlocks them. The
    // other presets keep them locked.
    QTest::newRow("custom after 4K keeps 4K") << 3 << 6 << QSize(3840, 2160) << true;
    QTest::newRow("back to the project") << 3 << 0 << QSize(1280, 720) << false;
}

void TestExportDialog::presetsSetTheSize() {
    QFETCH(int, before);
    QFETCH(int, preset);
    QFETCH(QSize, size);
    QFETCH(bool, editable);
    ExportDialog dialog(project720());
    presetBox(dialog)->setCurrentIndex(before);
    presetBox(dialog)->setCurrentIndex(preset);
    QCOMPARE(QSize(dialog.getWidth(), dialog.getHeight()), size);
    QCOMPARE(sizeField(dialog, 0)->isEnabled(), editable);
    QCOMPARE(sizeField(dialog, 1)->isEnabled(), editable);
    QCOMPARE(dialog.getFps(), 25.0); // no preset changes the frame rate
}

// The list is not sorted by rate: the last entry, web, is the lowest at 5 Mbit/s, while the first
// is 15 Mbit/s.
void TestExportDialog::bitrateChoices_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("bitsPerSecond");
    QTest::newRow("standard") << 0 << 15000000;
    QTest::newRow("high") << 1 << 30000000;
    QTest::newRow("maximum") << 2 << 60000000;
    QTest::newRow("web") << 3 << 5000000;
}

void TestExportDialog::bitrateChoices() {
    QFETCH(int, index);
    QFETCH(int, bitsPerSecond);
    ExportDialog dialog(project720());
    bitrateBox(dialog)->setCurrentIndex(index);
    QCOMPARE(dialog.getVideoBitrate(), bitsPerSecond);
}

void TestExportDialog::browseSelectsTheFormatOfTheChosenFile_data() {
    QTest::addColumn<int>("formatBefore");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("expectedName");
    QTest::newRow("mkv chosen") << 0 << "film.mkv" << 1 << "film.mkv";
    // Choosing an MP3 moves the format from 0 to 4, and a format change rewrites the extension, so
    // "song.MP3" comes back as "song.mp3".
    QTest::newRow("capital MP3") << 0 << "song.MP3" << 4 << "song.mp3";
    // An extension the list does not have leads to format 0. Here that is already selected, so
    // nothing changes and the name stays "clip.webm". In the next row the format moves from 3 to
    // 0, and that change turns the name into "clip.mp4".
    QTest::newRow("other extension while MP4 stays") << 0 << "clip.webm" << 0 << "clip.webm";
    QTest::newRow("other extension after GIF") << 3 << "clip.webm" << 0 << "clip.mp4";
}

void TestExportDialog::browseSelectsTheFormatOfTheChosenFile() {
    QFETCH(int, formatBefore);
    QFETCH(QString, chosen);
    QFETCH(int, format);
    QFETCH(QString, expectedName);
    ExportDialog dialog(project720());
    formatBox(dialog)->setCurrentIndex(formatBefore);
    QString caption;
    // Has to exist before the browse slot is called, since that call does not return until the
    // file dialog has been closed.
    TestSupport::ModalAnswerer answerer([&](QWidget* modal) {
        auto* fileDialog = qobject_cast<QFileDialog*>(modal);
        if (!fileDialog)
            return;
        caption = fileDialog->windowTitle();
        // Typed into the name field, as a user does, once the dialog is up.
        fileDialog->setDirectory(dir.path());
        // "fileNameEdit" is the object name inside Qt's own file dialog; a native one has no such
        // child widget.
        fileDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(chosen);
        // Queued, so the dialog is accepted from its event loop after this callback has returned,
        // not in the middle of it.
        QMetaObject::invokeMethod(fileDialog, "accept", Qt::QueuedConnection);
    });
    // Invoked by name, which works whatever the slot's access level. In the same thread it runs
    // directly, so the checks below see the finished result.
    QMetaObject::invokeMethod(&dialog, "onBrowseClicked");
    QVERIFY(answerer.answered());
    QCOMPARE(caption, QString("Save Export File"));
    QCOMPARE(formatBox(dialog)->currentIndex(), format);
    QCOMPARE(dialog.getFilePath(), dir.filePath(expectedName));
}

QTEST_MAIN(TestExportDialog)
#include "tst_exportdialog.moc"
