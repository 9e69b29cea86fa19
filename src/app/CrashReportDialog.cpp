/*
 * Builds the crash window around a log that is read once, in the constructor, and kept in the text
 * view. The copy button takes its text from that view and opens the report page, while the restart
 * button goes through a replaceable launcher function and then closes the window. A log that
 * cannot be read is replaced by a short notice, so the window appears in any case.
 */
#include "app/CrashReportDialog.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>

// The default launcher starts a detached process, so the restarted editor keeps running after this
// process has ended.
CrashReportDialog::CrashReportDialog(const QString& path, QWidget* parent)
    : QDialog(parent), logPath(path), launcher([](const QString& program, const QStringList& arguments) {
          return QProcess::startDetached(program, arguments);
      }) {
    setWindowTitle(QStringLiteral("Velmora - Unexpected Error"));
    setMinimumSize(600, 400);
    auto* layout = new QVBoxLayout(this);

    auto* title =
        new QLabel(QStringLiteral("<b>We apologize, but Velmora has closed unexpectedly.</b>"), this);
    title->setTextFormat(Qt::RichText);
    title->setStyleSheet(QStringLiteral("font-size: 16px; color: #ff5555;"));
    layout->addWidget(title);

    auto* explanation =
        new QLabel(QStringLiteral("A critical error occurred in the media engine. To help us fix "
                                  "this, please copy the log below and open an issue on our "
                                  "tracker."),
                   this);
    explanation->setWordWrap(true);
    layout->addWidget(explanation);

    logView = new QPlainTextEdit(this);
    logView->setObjectName(QStringLiteral("logView"));
    logView->setReadOnly(true);
    logView->setStyleSheet(
        QStringLiteral("font-family: Consolas, monospace; background: #111; color: #aaa;"));
    logView->setPlainText(readLog(logPath));
    layout->addWidget(logView);

    auto* buttons = new QHBoxLayout;
    // "&&" shows the ampersand instead of making a mnemonic of the space after it.
    copyButton = new QPushButton(QStringLiteral("📋 Copy Log && Open Issue Tracker"), this);
    copyButton->setObjectName(QStringLiteral("copyButton"));
    copyButton->setStyleSheet(
        QStringLiteral("background-color: #2a82da; font-weight: bold; color: white; padding: 6px;"));
    restartButton = new QPushButton(QStringLiteral("🔄 Restart Velmora"), this);
    restartButton->setObjectName(QStringLiteral("restartButton"));
    restartButton->setStyleSheet(
        QStringLiteral("background-color: #333; font-weight: bold; color: white; padding: 6px;"));
    closeButton = new QPushButton(QStringLiteral("Close"), this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    buttons->addWidget(copyButton);
    buttons->addStretch();
    buttons->addWidget(restartButton);
    buttons->addWidget(closeButton);
    layout->addLayout(buttons);

    connect(copyButton, &QPushButton::clicked, this, &CrashReportDialog::onCopyAndReport);
    connect(restartButton, &QPushButton::clicked, this, &CrashReportDialog::onRestart);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
}

CrashReportDialog::~CrashReportDialog() = default;

// An empty function is allowed: the restart button then only closes the window.
void CrashReportDialog::setLauncher(Launcher replacement) {
    launcher = std::move(replacement);
}

QUrl CrashReportDialog::reportPageUrl() {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    // The host is a string literal macro set by the build; QStringLiteral needs a literal, so a
    // runtime value would not compile here.
    url.setHost(QStringLiteral(VELMORA_REPORT_HOST));
    url.setPath(QStringLiteral("/report"));
    return url;
}

// An empty path or a file that cannot be opened gives the notice text; an empty file gives an
// empty view. Text mode turns line ends into plain newlines, and bytes that are not valid UTF-8
// become replacement characters.
QString CrashReportDialog::readLog(const QString& path) {
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("Could not load crash log.");
    return QString::fromUtf8(file.readAll());
}

void CrashReportDialog::onCopyAndReport() {
    // Copies what the view shows, which is the notice text if the log could not be read. The
    // window stays open, so the user can still restart afterwards.
    QGuiApplication::clipboard()->setText(logView->toPlainText(), QClipboard::Clipboard);
    QDesktopServices::openUrl(reportPageUrl());
}

void CrashReportDialog::onRestart() {
    if (launcher)
        launcher(QCoreApplication::applicationFilePath(), {});
    // Closing the window ends the event loop of crash-report mode, which lets this process finish.
    accept();
}
