#pragma once

#include <QFileDialog>

// Picks a VST3 plug-in: a ".vst3" file, or a ".vst3" bundle, the folder a
// plug-in is installed as on Linux. Opening a bundle chooses it instead of
// entering it.
class Vst3PluginDialog : public QFileDialog {
    Q_OBJECT

public:
    Vst3PluginDialog(QWidget* parent, const QString& caption, const QString& folder, const QString& filter);

    // The chosen file or bundle as an absolute path; empty until one is chosen.
    QString chosenPath() const { return chosen; }

    // A folder named "<something>.vst3"; the plug-in folder "~/.vst3" itself is none.
    static bool isBundle(const QString& path);

public slots:
    void accept() override;

private:
    void chooseBundle(const QString& path);

    QString chosen;
};
