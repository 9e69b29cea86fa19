/*
 * Tests the crash report dialog by building it on a log file in a temporary folder, then reading
 * or clicking child widgets found by their object names. Actions that would reach outside the
 * process are caught: https links go to a recorder that is registered before the first test and
 * removed after the last, and program starts go to a lambda handed to the dialog. The folder and
 * the recorder are shared by the tests, so a newly written log replaces the one before, and the
 * test that counts opened pages empties the recorder first.
 */
#include "app/CrashReportDialog.h"

#include <QtTest>

#include <QClipboard>
#include <QDesktopServices>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

// Stands in for the desktop's browser.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    // Called by name through the meta-object system, so it has to stay a slot that takes one QUrl.
    void open(const QUrl& url) { opened.append(url); }
};

class TestCrashReportDialog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void showsTheWholeLog();
    void unreadableLogIsSaid_data();
    void unreadableLogIsSaid();
    void layoutAndTexts();
    void copyPutsTheLogOnTheClipboardAndOpensTheTracker();
    void restartStartsTheEditorAndCloses();
    void closeDoesNotRestart();

private:
    QString writeLog(const QByteArray& content);

    QTemporaryDir m_dir;
    UrlRecorder m_browser;
};

// Two reports in one log, so a view that showed just the first or the last of them would fail the
// comparison.
static const QByteArray twoCrashes =
    "\n=== VELMORA CRASH DETECTED ===\nReason: SIGSEGV (Segmentation Fault)\n"
    "\n=== VELMORA CRASH DETECTED ===\nReason: SIGABRT (Abort)\n";

void TestCrashReportDialog::initTestCase() {
    QVERIFY(m_dir.isValid());
    QDesktopServices::setUrlHandler("https", &m_browser, "open");
}

void TestCrashReportDialog::cleanupTestCase() {
    // URL handlers are state of the whole process, so the registration ends before m_browser goes
    // away with the test object.
    QDesktopServices::unsetUrlHandler("https");
}

QString TestCrashReportDialog::writeLog(const QByteArray& content) {
    // The name is the same on each call, and WriteOnly truncates, so the file holds only the
    // latest content. The QFile closes on return, which flushes the bytes before a dialog reads
    // them.
    const QString path = m_dir.filePath("velmora_crash.log");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
    return path;
}

static QPlainTextEdit* logView(QWidget& dialog) {
    return dialog.findChild<QPlainTextEdit*>("logView");
}
static QPushButton* button(QWidget& dialog, const char* name) {
    return dialog.findChild<QPushButton*>(name);
}

void TestCrashReportDialog::showsTheWholeLog() {
    // The added non-ASCII line shows that the log is decoded as UTF-8; plain ASCII would look
    // right under other encodings too.
    CrashReportDialog dialog(writeLog(twoCrashes + "Ünïcödé\n"));
    QCOMPARE(logView(dialog)->toPlainText(), QString::fromUtf8(twoCrashes + "Ünïcödé\n"));
    QVERIFY(logView(dialog)->isReadOnly());
}

void TestCrashReportDialog::unreadableLogIsSaid_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("missing file") << m_dir.filePath("no_such.log");
    QTest::newRow("empty path") << QString();
}

void TestCrashReportDialog::unreadableLogIsSaid() {
    QFETCH(QString, path);
    CrashReportDialog dialog(path);
    QCOMPARE(logView(dialog)->toPlainText(), QString("Could not load crash log."));
}

void TestCrashReportDialog::layoutAndTexts() {
    CrashReportDialog dialog(writeLog(twoCrashes));
    QCOMPARE(dialog.windowTitle(), QString("Velmora - Unexpected Error"));
    QCOMPARE(dialog.minimumSize(), QSize(600, 400));
    QStringList labels;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        labels.append(label->text());
    QVERIFY(labels.contains("<b>We apologize, but Velmora has closed unexpectedly.</b>"));
    QVERIFY(
        labels.contains("A critical error occurred in the media engine. To help us fix this, please copy the "
                        "log below and open an issue on our tracker."));
    // The ampersand is shown, not turned into a mnemonic.
    QCOMPARE(button(dialog, "copyButton")->text().replace("&&", "&"),
             QString("📋 Copy Log & Open Issue Tracker"));
    QCOMPARE(button(dialog, "restartButton")->text(), QString("🔄 Restart Velmora"));
    QCOMPARE(button(dialog, "closeButton")->text(), QString("Close"));
    // Positions are compared only after the window is exposed, because the layout has placed the
    // buttons by then. At the minimum width of 600, the copy button must start left of x = 150 and
    // the restart button right of x = 300.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Copy on the left, the other two pushed to the right.
    QVERIFY(button(dialog, "copyButton")->x() < dialog.width() / 4);
    QVERIFY(button(dialog, "restartButton")->x() > dialog.width() / 2);
    QVERIFY(button(dialog, "closeButton")->x() > button(dialog, "restartButton")->x());
}

void TestCrashReportDialog::copyPutsTheLogOnTheClipboardAndOpensTheTracker() {
    CrashReportDialog dialog(writeLog(twoCrashes));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    m_browser.opened.clear();
    for (int press = 1; press <= 2; ++press) {
        // Overwritten before each press, so the second comparison cannot pass on text left by the
        // first.
        QGuiApplication::clipboard()->setText("something else");
        QTest::mouseClick(button(dialog, "copyButton"), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Clipboard), QString::fromUtf8(twoCrashes));
        // One page for each press: 1 after the first click, 2 after the second.
        QCOMPARE(m_browser.opened.size(), press);
    }
    const QUrl page = m_browser.opened.first();
    QCOMPARE(page.scheme(), QString("https"));
    QCOMPARE(page.path(), QString("/report"));
    QVERIFY(!page.host().isEmpty());
    QVERIFY(dialog.isVisible()); // the dialog stays open
}

void TestCrashReportDialog::restartStartsTheEditorAndCloses() {
    CrashReportDialog dialog(writeLog(twoCrashes));
    QStringList started;
    // Takes the place of a real start, so no second process runs. Program and arguments go into
    // one list, and comparing it with a single entry checks the path and the absence of arguments
    // together.
    dialog.setLauncher([&](const QString& program, const QStringList& arguments) {
        started.append(program);
        started.append(arguments);
        return true;
    });
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(button(dialog, "restartButton"), Qt::LeftButton);
    QCOMPARE(started, QStringList{QCoreApplication::applicationFilePath()}); // no arguments
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
}

void TestCrashReportDialog::closeDoesNotRestart() {
    CrashReportDialog dialog(writeLog(twoCrashes));
    int launches = 0;
    dialog.setLauncher([&](const QString&, const QStringList&) { return ++launches > 0; });
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(button(dialog, "closeButton"), Qt::LeftButton);
    QCOMPARE(launches, 0);
    // Rejected is 0, which is also the result of a dialog that was never answered, so the
    // visibility check below is what shows that it really closed.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!dialog.isVisible());
}

QTEST_MAIN(TestCrashReportDialog)
#include "tst_crashreportdialog.moc"
