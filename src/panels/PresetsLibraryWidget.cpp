/*
 * Lists the text preset files of the search folders as tiles and drags a selected one as text that
 * holds its path. A refresh first makes sure the user's folder holds presets, so that the scan
 * after it can already find them, and then goes through the folders in order, keeping the first
 * file of each name. The absolute path in Qt::UserRole is the only link from a tile back to its
 * file; the contents are read here just for the caption.
 */
#include "panels/PresetsLibraryWidget.h"

#include "model/ContentFolders.h"
#include "model/TextPreset.h"
#include "panels/DragText.h"
#include "panels/LibraryList.h"
#include "viewer/BoundedFile.h"
#include "widgets/Translator.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QSet>

namespace {

// Sorted by file name, not by the name shown, so the number prefixes keep 01_basic_title ahead of
// 02_lower_third.
QStringList presetFileNames(const QDir& folder) {
    return folder.entryList({TextPreset::nameFilter}, QDir::Files, QDir::Name | QDir::IgnoreCase);
}

QIcon presetTile() {
    QImage tile(LibraryList::tileSize, QImage::Format_RGB32);
    tile.fill(QColor(40, 40, 40));
    QPainter painter(&tile);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPointSize(24);
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    painter.drawText(tile.rect(), Qt::AlignCenter, QStringLiteral("T"));
    // Painting has to end before the image is converted to a pixmap.
    painter.end();
    return QIcon(QPixmap::fromImage(tile));
}

// The name the library shows: the preset's own "name" when the file holds a
// JSON object with one, otherwise the file's base name with blanks for "_".
QString shownName(const QFileInfo& file) {
    // The early returns below give this name, so a file that cannot be read or parsed still gets a
    // tile.
    QString name = ContentFolders::nameOfFile(file.fileName());
    QByteArray contents;
    if (!BoundedFile::read(file.absoluteFilePath(), BoundedFile::textLimit, contents))
        return name;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(contents, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return name;
    const QJsonObject object = document.object();
    if (object.contains(QLatin1String("name")))
        name = object.value(QLatin1String("name")).toString();
    return name;
}

struct BuiltInPreset {
    const char* fileName;
    const char* name;
    double duration;
    const char* text;
    int size;
    double textPosY;
    int align;
    int animStyle;
    double animSpeed;
};

// The rows are filled by position and must follow the order of the struct's fields: the rolling
// credits have duration 15, size 60 and speed 120.
const BuiltInPreset builtInPresets[] = {
    {"01_basic_title.vltext", "Basic Title", 5, "BASIC TITLE", 150, -1, TextProperties::AlignCenter,
     TextProperties::Static, 15},
    {"02_lower_third.vltext", "Lower Third", 5, "Alex Morgan\nLead Engineer", 70, 800, TextProperties::AlignLeft,
     TextProperties::Static, 15},
    {"03_rolling_credits.vltext", "Rolling Credits", 15,
     "CREDITS\n\nDirected By\nJamie Rivera\n\nProduced By\nSam Okafor\n\nLead Programmer\nAlex Morgan\n\n"
     "Special Thanks\nThe Open Source Community",
     60, -1, TextProperties::AlignCenter, TextProperties::RollingCreditsUp, 120},
    {"04_cinematic_typewriter.vltext", "Typewriter Data", 5,
     "LOCATION: UNKNOWN\nTIME: 04:00 AM\nSTATUS: CLASSIFIED", 45, 850, TextProperties::AlignLeft,
     TextProperties::Typewriter, 25},
};

} // namespace

// Building the panel already touches the disk, since refresh may write the built-in presets.
PresetsLibraryWidget::PresetsLibraryWidget(QWidget* parent) : QListWidget(parent) {
    LibraryList::setUp(this);
    refresh();
}

PresetsLibraryWidget::~PresetsLibraryWidget() = default;

void PresetsLibraryWidget::refresh() {
    createDefaultPresets();
    clear();

    LibraryList::addHeader(this, Translator::tr("TEXT PRESETS"));

    const QIcon tile = presetTile();
    QList<LibraryList::Entry> entries;
    // Compared with case, so "Title.vltext" and "title.vltext" from two folders both get a tile.
    QSet<QString> taken;
    for (const QString& base : ContentFolders::searchBases()) {
        const QDir folder(QDir(base).filePath(TextPreset::folderName));
        if (!folder.exists())
            continue;
        for (const QString& fileName : presetFileNames(folder)) {
            if (taken.contains(fileName))
                continue; // an earlier folder's file of this name wins
            taken.insert(fileName);
            const QFileInfo file(folder.filePath(fileName));
            entries.append({shownName(file), tile, {{Qt::UserRole, file.absoluteFilePath()}}});
        }
    }
    LibraryList::addEntries(this, entries);
}

void PresetsLibraryWidget::createDefaultPresets() {
    const QString folderPath = TextPreset::userFolder();
    if (!QDir().mkpath(folderPath))
        return;
    const QDir folder(folderPath);
    // One preset of any name is enough to stop the writing. Deleting two of the four built-in
    // files is therefore lasting, while deleting every preset brings all four back at the next
    // refresh.
    if (!presetFileNames(folder).isEmpty())
        return;
    for (const BuiltInPreset& builtIn : builtInPresets) {
        // Fields not set below keep the defaults of TextPreset.
        TextPreset preset;
        preset.name = QString::fromUtf8(builtIn.name);
        preset.duration = builtIn.duration;
        preset.textProps.text = QString::fromUtf8(builtIn.text);
        preset.textProps.size = builtIn.size;
        preset.textProps.posY = builtIn.textPosY;
        preset.textProps.align = builtIn.align;
        preset.textProps.animStyle = builtIn.animStyle;
        preset.textProps.animSpeed = builtIn.animSpeed;
        // A preset that cannot be written is left out; the panel reports nothing.
        preset.writeFile(folder.filePath(QString::fromUtf8(builtIn.fileName)));
    }
}

void PresetsLibraryWidget::resizeEvent(QResizeEvent* event) {
    QListWidget::resizeEvent(event);
    // Also replaces the fallback width a header may have got when the list was filled in the
    // constructor.
    LibraryList::fitHeaders(this);
}

void PresetsLibraryWidget::startDrag(Qt::DropActions) {
    const QList<QListWidgetItem*> selected = selectedItems();
    if (selected.isEmpty())
        return;
    // A header has no item flags and cannot be selected, so this is a tile with a path.
    const QListWidgetItem* entry = selected.first();
    LibraryList::dragEntry(this, DragText::compose(DragText::Kind::Preset, entry->data(Qt::UserRole).toString()),
                           entry->icon());
}
