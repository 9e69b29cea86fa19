// The export command: the export dialog, the question when its format differs
// from the project's, and the export run with its progress and result.
#include "app/MainWindow.h"

#include "app/ExportDialog.h"
#include "export/Exporter.h"
#include "viewer/VideoWidget.h"
#include "widgets/QuestionBox.h"
#include "widgets/Translator.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QToolBar>
#include <QUndoStack>

#include <memory>
#include <optional>

namespace {

const char* const mismatchText =
    "Your export resolution/FPS does not match your Project Settings.\n\nDo you want to update your Project "
    "Settings now to preview how this aspect ratio crops your timeline before exporting?";

} // namespace

// The toolbar at the top of the window, with the export button at its right end.
void MainWindow::setupExportButton() {
    QToolBar* toolbar = addToolBar(QStringLiteral("Main Toolbar"));
    toolbar->setObjectName(QStringLiteral("MainToolBar"));
    toolbar->setMovable(false);
    // The spacer takes all the free width of the toolbar, which pushes whatever is added after it
    // to the right edge.
    auto* spacer = new QWidget(toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    exportButton = new QPushButton(Translator::instance().translate(QStringLiteral("Export Video")), toolbar);
    exportButton->setStyleSheet(QStringLiteral("background-color: #2a82da; color: white; font-weight: bold; "
                                               "border: 1px solid #1c63a6; padding: 4px 16px; "
                                               "border-radius: 4px; margin-right: 8px;"));
    toolbar->addWidget(exportButton);
    connect(exportButton, &QPushButton::clicked, this, &MainWindow::onExport);
}

// Playback is stopped and the target path checked before anything in the project can change. The
// method leaves by one of three ways: it gives up, it changes the project settings, or it hands
// over to startExport.
void MainWindow::onExport() {
    if (gestureUnderWay())
        return;
    if (model.clips.isEmpty())
        return;
    // The dialog runs its own event loop, in which the render timer would go on playing behind it.
    if (isPlaying)
        setPlaybackState(PlaybackState::Stopped);

    ExportDialog dialog(model.projectSettings, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString path = dialog.getFilePath();
    if (path.isEmpty())
        return;
    // The folder is remembered before the path is checked, so an export that is refused or called
    // off still moves the starting folder.
    QSettings(QStringLiteral("Velmora"), QStringLiteral("Velmora"))
        .setValue(QStringLiteral("Paths/LastExportDir"), QFileInfo(path).absolutePath());
    const ProjectSettings chosen{dialog.getWidth(), dialog.getHeight(), dialog.getFps()};
    const int bitrate = dialog.getVideoBitrate();
    if (refuseExportPath(path))
        return;

    if (chosen.differsFrom(model.projectSettings)) {
        const auto answer = QuestionBox::ask(
            this, QMessageBox::Question, QStringLiteral("Resolution Mismatch"),
            QString::fromLatin1(mismatchText), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        // Yes only updates the project settings and ends the command, so that the new crop can be
        // looked at first; the export has to be started again. No exports in the chosen format and
        // leaves the project's own settings alone. Any other answer drops the export.
        if (answer == QMessageBox::Yes) {
            changeProjectSettings(chosen);
            return;
        }
        if (answer != QMessageBox::No)
            return;
    }
    startExport(path, chosen, bitrate);
}

// Returns true when the path must not be written, after telling the user why, so the caller just
// returns. An empty reason means that the path is accepted.
bool MainWindow::refuseExportPath(const QString& path) {
    QString reason;
    if (!currentProjectPath.isEmpty() && Exporter::isSameFile(currentProjectPath, path))
        reason = QStringLiteral("it is the open project file");
    else if (Exporter::overwritesMedia(model, path))
        reason = QStringLiteral("it is a media file of this project");
    if (reason.isEmpty())
        return false;
    // Both arguments go into one arg call, which replaces them in a single pass: a "%2" inside the
    // path stays as it is.
    QMessageBox::warning(
        this, QStringLiteral("Error"),
        QStringLiteral("The export cannot be written to\n%1\nbecause %2. Choose another file name.")
            .arg(QDir::toNativeSeparators(path), reason));
    return true;
}

// Returns as soon as the thread is started; progress and result arrive later through the
// connections made here. They are made before start, so that no signal is missed.
void MainWindow::startExport(const QString& path, const ProjectSettings& format, int bitrate) {
    auto* progress =
        new QProgressDialog(QStringLiteral("Exporting..."), QStringLiteral("Cancel"), 0, 100, this);
    progress->setWindowModality(Qt::WindowModal);
    // With auto close or auto reset, reaching 100 would hide or reset the dialog while the file is
    // still being finalized.
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setMinimumDuration(0);
    progress->setValue(0);

    auto* exporter = new Exporter(&model, path, format.width, format.height, format.fps, bitrate, this);
    connect(progress, &QProgressDialog::canceled, exporter, &Exporter::cancel);
    // The result box comes once: from the job's result, or, should the thread
    // end without one, from the thread's end. A modal progress dialog
    // processes events inside setValue: a result arriving there waits until
    // the update is done, so that the final label is up first and the dialog
    // is never closed and deleted under its own setValue.
    struct Reporting {
        bool reported = false;
        int updating = 0; // setValue calls under way, nested ones included
        std::optional<bool> held;
    };
    // The lambdas outlive this function and share one state; the last copy to go frees it.
    auto reporting = std::make_shared<Reporting>();
    const auto report = [this, progress, reporting](bool success) {
        if (reporting->reported)
            return;
        if (reporting->updating > 0) {
            // The first result wins. If finished(true) arrives inside setValue(100), held becomes
            // true, and the report(false) from the thread's end cannot replace it; the box then
            // says "Export Complete!".
            if (!reporting->held)
                reporting->held = success;
            return;
        }
        // Set before the message box opens, since its event loop can deliver the thread's end,
        // which calls report again.
        reporting->reported = true;
        progress->close();
        progress->deleteLater();
        QMessageBox::information(this, QStringLiteral("Export"),
                                 success ? QStringLiteral("Export Complete!")
                                         : QStringLiteral("Export Failed/Cancelled"));
    };
    // With the window as context, this runs in the window's thread even when the signal comes from
    // the export thread, so the plain fields of Reporting need no lock.
    connect(exporter, &Exporter::progressChanged, this, [progress, reporting, report](int percent) {
        // A late progress signal must not touch the dialog, which may be deleted by now.
        if (reporting->reported)
            return;
        if (percent > 99) {
            progress->setLabelText(QStringLiteral("Finalizing Video File (This may take a few minutes)..."));
            progress->setCancelButton(nullptr);
        }
        ++reporting->updating;
        progress->setValue(percent);
        --reporting->updating;
        // A nested call leaves updating at 1 or more and skips this; the outermost one brings it
        // to 0 and delivers the held result.
        if (reporting->updating == 0 && reporting->held)
            report(*reporting->held);
    });
    connect(exporter, &Exporter::finished, this, report);
    connect(exporter, &QThread::finished, this, [report, exporter] {
        report(false);
        // Deleted only once the thread has ended, as destroying a running QThread aborts the
        // program.
        exporter->deleteLater();
    });
    exporter->start(QThread::InheritPriority);
}
