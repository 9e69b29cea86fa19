#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QPlainTextEdit;
class QPushButton;

// The window of crash-report mode: shows the crash log, copies it and opens
// the issue-report page, or restarts the editor.
class CrashReportDialog : public QDialog {
    Q_OBJECT

public:
    // Starts a detached program; returns whether it started.
    using Launcher = std::function<bool(const QString& program, const QStringList& arguments)>;

    explicit CrashReportDialog(const QString& logPath, QWidget* parent = nullptr);
    ~CrashReportDialog() override;

    // Replaces how "Restart" starts the editor (tests must not start a real one).
    void setLauncher(Launcher launcher);

    // The issue-report page, on the host chosen when building.
    static QUrl reportPageUrl();

private slots:
    void onCopyAndReport();
    void onRestart();

private:
    static QString readLog(const QString& path);

    QString logPath;
    QPlainTextEdit* logView = nullptr;
    QPushButton* copyButton = nullptr;
    QPushButton* restartButton = nullptr;
    QPushButton* closeButton = nullptr;
    Launcher launcher;
};
