/*
 * Collects the export settings in a form whose combo boxes are filled from constant tables, so a
 * row index is also the table index. Choosing a format rewrites the extension in the path field,
 * and choosing a file selects the matching format, which may in turn rewrite the path. A preset
 * fills width and height, which can be edited only under the custom preset. The caller reads the
 * getters once the dialog is accepted; nothing is exported here.
 */
#include "app/ExportDialog.h"

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <array>

namespace {

struct Format {
    const char* text;
    const char* extension;
};
// MP4 has to stay first, because formatIndexOfSuffix() falls back to index 0.
constexpr std::array<Format, 5> formats{{
    {"MP4 Video (.mp4)", ".mp4"},
    {"MKV Video (.mkv)", ".mkv"},
    {"AVI Video (.avi)", ".avi"},
    {"Animated GIF (.gif)", ".gif"},
    {"MP3 Audio (.mp3)", ".mp3"},
}};

struct Preset {
    const char* text;
    int width;
    int height;
};
// These two indices must match the positions in the table below. The zero sizes there are never
// used: the first row takes the project's size and the custom row leaves the boxes as they are.
constexpr int matchProjectPreset = 0;
constexpr int customPreset = 6;
constexpr std::array<Preset, 7> presets{{
    {"Match Project Settings", 0, 0},
    {"1080p HD (1920x1080)", 1920, 1080},
    {"Vertical / TikTok (1080x1920)", 1080, 1920},
    {"4K UHD (3840x2160)", 3840, 2160},
    {"720p HD (1280x720)", 1280, 720},
    {"Square / Instagram (1080x1080)", 1080, 1080},
    {"Custom", 0, 0},
}};

struct Bitrate {
    const char* text;
    int bitsPerSecond;
};
// The first row is both the initial choice of the box and the fallback of getVideoBitrate().
constexpr std::array<Bitrate, 4> bitrates{{
    {"Standard Quality (15 Mbps)", 15000000},
    {"High Quality (30 Mbps)", 30000000},
    {"Maximum Quality (60 Mbps)", 60000000},
    {"Low Size / Web (5 Mbps)", 5000000},
}};

// Expects a lower-case suffix without the dot. The search starts at 1 because "mp4", an empty
// suffix and an unknown one all end at 0 anyway.
int formatIndexOfSuffix(const QString& suffix) {
    for (int i = 1; i < int(formats.size()); ++i) {
        // Adding 1 to the pointer skips the dot, so ".mkv" is compared as "mkv".
        if (suffix == QLatin1String(formats[std::size_t(i)].extension + 1))
            return i;
    }
    return 0;
}

QSpinBox* sizeBox(int value) {
    auto* box = new QSpinBox;
    // The range must come before the value: a new spin box ends at 99 and would cut 1920 down to
    // that. Values outside 100 to 8192 are clamped.
    box->setRange(100, 8192);
    box->setValue(value);
    // Matches the initial preset, which takes the size from the project; onPresetChanged() enables
    // the box for the custom preset.
    box->setEnabled(false);
    return box;
}

bool isExistingFolder(const QString& folder) {
    return !folder.isEmpty() && QFileInfo(folder).isDir();
}

} // namespace

// Tries the stored folder, then the movies folder, then falls back to the home folder. Without a
// stored value the movies folder stands in for it.
QString ExportDialog::defaultExportFolder() {
    const QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    const QString stored = QSettings(QStringLiteral("Velmora"), QStringLiteral("Velmora"))
                               .value(QStringLiteral("Paths/LastExportDir"), movies)
                               .toString();
    // Offering a folder that is gone would only fail at the end of the export.
    for (const QString& folder : {stored, movies}) {
        if (isExistingFolder(folder))
            return folder;
    }
    return QDir::homePath();
}

ExportDialog::ExportDialog(const ProjectSettings& settings, QWidget* parent)
    : QDialog(parent), project(settings) {
    setWindowTitle(QStringLiteral("Export Media"));
    resize(450, 250);

    pathEdit = new QLineEdit(QDir(defaultExportFolder()).filePath(QStringLiteral("export.mp4")));
    auto* browseButton = new QPushButton(QStringLiteral("Browse..."));
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(pathEdit);
    pathRow->addWidget(browseButton);

    formatBox = new QComboBox;
    for (const Format& format : formats)
        formatBox->addItem(QString::fromLatin1(format.text));
    presetBox = new QComboBox;
    for (const Preset& preset : presets)
        presetBox->addItem(QString::fromLatin1(preset.text));
    widthBox = sizeBox(project.width);
    heightBox = sizeBox(project.height);
    fpsBox = new QDoubleSpinBox;
    fpsBox->setRange(1.0, 240.0);
    // Range and decimals are set before the value, since the default of two decimals would round
    // 23.976 to 23.98.
    fpsBox->setDecimals(3);
    fpsBox->setSingleStep(1.0);
    fpsBox->setValue(project.fps);
    bitrateBox = new QComboBox;
    for (const Bitrate& bitrate : bitrates)
        bitrateBox->addItem(QString::fromLatin1(bitrate.text));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Export To:"), pathRow);
    form->addRow(QStringLiteral("Format:"), formatBox);
    form->addRow(QStringLiteral("Preset:"), presetBox);
    form->addRow(QStringLiteral("Width:"), widthBox);
    form->addRow(QStringLiteral("Height:"), heightBox);
    form->addRow(QStringLiteral("Framerate (FPS):"), fpsBox);
    form->addRow(QStringLiteral("Video Bitrate:"), bitrateBox);

    auto* cancelButton = new QPushButton(QStringLiteral("Cancel"));
    auto* exportButton = new QPushButton(QStringLiteral("Export"));
    exportButton->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancelButton);
    buttons->addWidget(exportButton);

    // The widgets above were made without a parent; adding their layouts to the dialog's layout
    // makes the dialog their owner.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addStretch();
    layout->addLayout(buttons);

    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(exportButton, &QPushButton::clicked, this, &QDialog::accept);
    // Connected after the boxes are filled, so the first row becoming current while they fill does
    // not run these slots.
    connect(presetBox, &QComboBox::currentIndexChanged, this, &ExportDialog::onPresetChanged);
    connect(formatBox, &QComboBox::currentIndexChanged, this, &ExportDialog::onFormatChanged);
    connect(browseButton, &QPushButton::clicked, this, &ExportDialog::onBrowseClicked);
}

ExportDialog::~ExportDialog() = default;

QString ExportDialog::getFilePath() const {
    return pathEdit->text();
}

int ExportDialog::getWidth() const {
    return widthBox->value();
}

int ExportDialog::getHeight() const {
    return heightBox->value();
}

double ExportDialog::getFps() const {
    return fpsBox->value();
}

// A combo box without a selection reports -1, which gives the first bitrate.
int ExportDialog::getVideoBitrate() const {
    const int index = bitrateBox->currentIndex();
    if (index < 0 || index >= int(bitrates.size()))
        return bitrates[0].bitsPerSecond;
    return bitrates[std::size_t(index)].bitsPerSecond;
}

void ExportDialog::onBrowseClicked() {
    const QString chosen =
        QFileDialog::getSaveFileName(this, QStringLiteral("Save Export File"), pathEdit->text(),
                                     QStringLiteral("Media Files (*.mp4 *.mkv *.avi *.gif *.mp3)"));
    if (chosen.isEmpty())
        return;
    // The path must be set before the format, because onFormatChanged() works on the text in the
    // field. With MKV selected, choosing "out.webm" selects MP4 and the path becomes "out.mp4".
    pathEdit->setText(chosen);
    // Only a change of format rewrites the extension; the same format keeps the name as chosen.
    formatBox->setCurrentIndex(formatIndexOfSuffix(QFileInfo(chosen).suffix().toLower()));
}

void ExportDialog::onFormatChanged(int index) {
    if (index < 0 || index >= int(formats.size()))
        return;
    // The folder part stays exactly as typed; a bare name stays relative.
    const QString text = pathEdit->text();
    // Without a slash lastIndexOf() gives -1, so the folder part has length 0. For "clips/a.mp4"
    // it is "clips/", slash included.
    const QString folder = text.left(text.lastIndexOf(QLatin1Char('/')) + 1);
    // Only the last suffix is dropped: "trip.v2.mp4" keeps "trip.v2". A name such as ".mp4" leaves
    // nothing, so "export" is put in.
    QString baseName = QFileInfo(text).completeBaseName();
    if (baseName.isEmpty())
        baseName = QStringLiteral("export");
    pathEdit->setText(folder + baseName + QLatin1String(formats[std::size_t(index)].extension));
}

void ExportDialog::onPresetChanged(int index) {
    if (index < 0 || index >= int(presets.size()))
        return;
    const bool custom = index == customPreset;
    widthBox->setEnabled(custom);
    heightBox->setEnabled(custom);
    // Custom keeps the numbers of the preset before it as a starting point: after 720p the boxes
    // still hold 1280 and 720.
    if (custom)
        return;
    const Preset& preset = presets[std::size_t(index)];
    // Disabled boxes still accept values set by code, so the getters return the preset's size.
    // Frame rate and bitrate do not depend on the preset.
    widthBox->setValue(index == matchProjectPreset ? project.width : preset.width);
    heightBox->setValue(index == matchProjectPreset ? project.height : preset.height);
}
