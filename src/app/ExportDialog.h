#pragma once

#include "model/ProjectSettings.h"

#include <QDialog>
#include <QString>

class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QSpinBox;

// Asks where and how to export: path, container, frame size, frame rate and
// video bit rate. The format decides the path's extension.
class ExportDialog : public QDialog {
    Q_OBJECT
public:
    explicit ExportDialog(const ProjectSettings& settings, QWidget* parent = nullptr);
    ~ExportDialog() override;

    QString getFilePath() const;
    int getWidth() const;
    int getHeight() const;
    double getFps() const;
    int getVideoBitrate() const;

    // The folder offered first: the last export folder while it exists, else
    // the movies folder while it exists, else the home folder.
    static QString defaultExportFolder();

private slots:
    void onBrowseClicked();
    void onFormatChanged(int index);
    void onPresetChanged(int index);

private:
    ProjectSettings project;
    QLineEdit* pathEdit = nullptr;
    QComboBox* formatBox = nullptr;
    QComboBox* presetBox = nullptr;
    QSpinBox* widthBox = nullptr;
    QSpinBox* heightBox = nullptr;
    QDoubleSpinBox* fpsBox = nullptr;
    QComboBox* bitrateBox = nullptr;
};
