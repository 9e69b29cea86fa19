/*
 * A file dialog that treats a bundle folder as a choice: entering one, or accepting with one
 * selected, both end in chooseBundle, which records the path and closes the dialog.
 */
#include "panels/Vst3PluginDialog.h"

#include <QFileInfo>

namespace {
const QString bundleSuffix = QStringLiteral(".vst3");
}

// The dialog of our own, not the desktop's: only it can be told that a
// bundle is chosen rather than entered.
Vst3PluginDialog::Vst3PluginDialog(QWidget* parent, const QString& caption, const QString& folder,
                                   const QString& filter)
    : QFileDialog(parent, caption, folder, filter) {
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::ExistingFile);
    setAcceptMode(QFileDialog::AcceptOpen);
    connect(this, &QFileDialog::directoryEntered, this, [this](const QString& path) {
        if (isBundle(path))
            chooseBundle(path);
    });
}

bool Vst3PluginDialog::isBundle(const QString& path) {
    const QFileInfo info(path);
    const QString name = info.fileName();
    return info.isDir() && name.size() > bundleSuffix.size() && name.endsWith(bundleSuffix, Qt::CaseInsensitive);
}

void Vst3PluginDialog::accept() {
    const QString selected = selectedFiles().value(0);
    // Tested first because QFileDialog::accept would open a selected folder instead of returning
    // it.
    if (isBundle(selected)) {
        chooseBundle(selected);
        return;
    }
    QFileDialog::accept();
    // The base class may refuse the selection and keep the dialog open; chosen then stays as it
    // was.
    if (result() == QDialog::Accepted)
        chosen = QFileInfo(selectedFiles().value(0)).absoluteFilePath();
}

void Vst3PluginDialog::chooseBundle(const QString& path) {
    chosen = QFileInfo(path).absoluteFilePath();
    // Skips QFileDialog::accept, which expects a file in this mode.
    QDialog::accept();
}
