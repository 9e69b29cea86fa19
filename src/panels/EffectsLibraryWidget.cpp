/*
 * Fills a list with built-in and custom effects and transitions, and keeps their icons supplied
 * with rendered previews. Each entry stores a DragText string as its id, which serves as the text
 * of a drag, as the key of a preview request and as the way back from a finished picture to its
 * row. refresh builds the rows and asks for resting frames; hovering starts a timer that asks for
 * successive times, and leaving asks for the resting frame again. Entries with their own thumbnail
 * take no part in the previews.
 */
#include "panels/EffectsLibraryWidget.h"

#include "model/ContentFolders.h"
#include "panels/DragText.h"
#include "panels/EffectPreviewGenerator.h"
#include "panels/LibraryList.h"
#include "viewer/BoundedFile.h"
#include "widgets/Translator.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QTimer>

namespace {

constexpr int idRole = Qt::UserRole;
constexpr int hasThumbnailRole = Qt::UserRole + 1;
constexpr int hoverIntervalMs = 33;
// At one step per 33 ms tick, the preview time runs from 0 to 1 in about one second.
constexpr double hoverStep = 0.033;
// The frame every preview shows while it is not hovered.
constexpr double restingTime = 0.5;

bool hasThumbnail(const QListWidgetItem* item) {
    return item && item->data(hasThumbnailRole).toBool();
}

// Only a regular file is decoded, so a thumbnail named like a device or a
// pipe cannot stall the panel.
QImage loadThumbnail(const QString& path) {
    if (!QFileInfo(path).isFile())
        return {};
    return QImageReader(path).read();
}

struct Package {
    QString name;
    QImage thumbnail;
};

// The folder name with spaces for underscores is the fallback title, so "film_grain" becomes "film
// grain". It remains when the manifest can't be read, is not valid JSON or has no name.
Package readPackage(const QDir& folder, const QString& folderName) {
    Package package{QString(folderName).replace(QLatin1Char('_'), QLatin1Char(' ')), {}};
    QByteArray text;
    if (!BoundedFile::read(folder.filePath(QStringLiteral("manifest.json")), BoundedFile::textLimit, text))
        return package;
    const QJsonObject manifest = QJsonDocument::fromJson(text).object();
    if (manifest.contains(QLatin1String("name")))
        package.name = manifest.value(QLatin1String("name")).toString();
    if (manifest.contains(QLatin1String("thumbnail")))
        package.thumbnail = loadThumbnail(folder.filePath(manifest.value(QLatin1String("thumbnail")).toString()));
    return package;
}

} // namespace

EffectsLibraryWidget::EffectsLibraryWidget(QWidget* parent) : QListWidget(parent) {
    QPixmap black(LibraryList::tileSize);
    black.fill(Qt::black);
    placeholder = QIcon(black);
    LibraryList::setUp(this);
    // Without tracking, move events arrive only while a button is pressed, and hovering would not
    // be noticed.
    setMouseTracking(true);
    generator = new EffectPreviewGenerator(this);
    // The signal is emitted on the worker thread while this widget lives on the GUI thread, so the
    // slot runs queued on the GUI thread, where icons may be changed.
    connect(generator, &EffectPreviewGenerator::previewReady, this, &EffectsLibraryWidget::onPreviewReady);
    hoverTimer = new QTimer(this);
    hoverTimer->setInterval(hoverIntervalMs);
    connect(hoverTimer, &QTimer::timeout, this, &EffectsLibraryWidget::onHoverTick);
    refresh();
}

EffectsLibraryWidget::~EffectsLibraryWidget() = default;

void EffectsLibraryWidget::startGenerator() {
    if (generator)
        generator->startGeneration();
}

bool EffectsLibraryWidget::generatorStarted() const {
    return generator && generator->isRunning();
}

void EffectsLibraryWidget::refresh() {
    clear();
    firstRowOfId.clear();
    // clear has deleted the items, so the old pointer must not survive into the next tick or mouse
    // move.
    hoveredItem = nullptr;
    hoverTime = 0.0;
    hoverTimer->stop();

    LibraryList::addHeader(this, Translator::tr("VIDEO EFFECTS"));
    const std::pair<const char*, const char*> effects[] = {
        {"Chroma Key", "ChromaKey"}, {"Blur", "Blur"}, {"Pixelate", "Pixelate"}, {"Warp", "Warp"}};
    QList<LibraryList::Entry> section;
    for (const auto& [name, payload] : effects)
        section.append(entry(Translator::tr(name),
                             DragText::compose(DragText::Kind::Effect, QString::fromLatin1(payload))));
    LibraryList::addEntries(this, section);

    const QStringList bases = ContentFolders::searchBases();
    const QDir userBase(ContentFolders::userBase());
    for (const char* folder : {"effects", "transitions", "visualizers"})
        userBase.mkpath(QString::fromLatin1(folder));

    bool customHeaderWanted = false;
    // Entries of all bases are collected before any is added, because whether the header goes
    // above them is known only after the last base.
    section.clear();
    for (const QString& base : bases)
        addCustomEffects(QDir(base).filePath(QStringLiteral("effects")), customHeaderWanted, section);
    if (customHeaderWanted)
        LibraryList::addHeader(this, Translator::tr("CUSTOM SHADERS"));
    LibraryList::addEntries(this, section);

    LibraryList::addHeader(this, Translator::tr("TRANSITIONS"));
    const std::pair<const char*, const char*> transitions[] = {{"Crossfade", "Crossfade"},
                                                               {"Dip to Black", "DipToBlack"}};
    section.clear();
    for (const auto& [name, payload] : transitions)
        section.append(entry(Translator::tr(name),
                             DragText::compose(DragText::Kind::Transition, QString::fromLatin1(payload))));
    for (const QString& base : bases)
        addCustomTransitions(QDir(base).filePath(QStringLiteral("transitions")), section);
    LibraryList::addEntries(this, section);

    // Walking upwards lets the lowest row overwrite the others: for an id in rows 3 and 9, row 3
    // stays.
    for (int row = count() - 1; row >= 0; --row)
        firstRowOfId.insert(item(row)->data(idRole).toString(), row);
    for (int row = 0; row < count(); ++row) {
        const QString id = item(row)->data(idRole).toString();
        // Only the row that onPreviewReady will update asks for a picture, so a duplicate id
        // causes one request. Rows without an id ask for none.
        if (!id.isEmpty() && !hasThumbnail(item(row)) && firstRowOfId.value(id) == row)
            generator->requestPreview(id, restingTime);
    }
}

// Appends to section and can only raise headerWanted, so calls for several bases add up. A missing
// folder changes neither.
void EffectsLibraryWidget::addCustomEffects(const QString& effectsFolder, bool& headerWanted,
                                            QList<LibraryList::Entry>& section) {
    const QDir folder(effectsFolder);
    if (!folder.exists())
        return;
    const QStringList files = ContentFolders::shaderFilesIn(folder);
    const QStringList packages = ContentFolders::shaderPackagesIn(folder);
    // Any sub-folder shows the header, a package or not.
    const bool hasSubFolders = !folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty();
    headerWanted = headerWanted || !files.isEmpty() || hasSubFolders;
    for (const QString& file : files)
        section.append(entry(ContentFolders::nameOfFile(file),
                             DragText::compose(DragText::Kind::Shader, folder.absoluteFilePath(file))));
    for (const QString& packageName : packages) {
        const QDir packageFolder(folder.filePath(packageName));
        // The id of a package holds the absolute path of its manifest, whereas a single shader
        // file is identified by its own path.
        const QString manifest = packageFolder.absoluteFilePath(QStringLiteral("manifest.json"));
        const Package package = readPackage(packageFolder, packageName);
        section.append(
            entry(package.name, DragText::compose(DragText::Kind::Shader, manifest), package.thumbnail));
    }
}

void EffectsLibraryWidget::addCustomTransitions(const QString& transitionsFolder,
                                                QList<LibraryList::Entry>& section) {
    const QDir folder(transitionsFolder);
    if (!folder.exists())
        return;
    for (const QString& file : ContentFolders::shaderFilesIn(folder))
        section.append(
            entry(ContentFolders::nameOfFile(file),
                  DragText::compose(DragText::Kind::TransitionShader, folder.absoluteFilePath(file))));
}

// Entries without a picture of their own start black; their preview is asked once the list is built.
LibraryList::Entry EffectsLibraryWidget::entry(const QString& name, const QString& id,
                                               const QImage& thumbnail) {
    // Expanding while keeping the aspect ratio makes the thumbnail cover the whole tile; its
    // longer side may exceed it.
    const QIcon icon =
        thumbnail.isNull()
            ? placeholder
            : QIcon(QPixmap::fromImage(thumbnail.scaled(LibraryList::tileSize, Qt::KeepAspectRatioByExpanding,
                                                        Qt::SmoothTransformation)));
    return {name, icon, {{idRole, id}, {hasThumbnailRole, !thumbnail.isNull()}}};
}

void EffectsLibraryWidget::onPreviewReady(const QString& payload, const QImage& img) {
    // A picture can arrive after refresh has rebuilt the list, so the row is looked up by id at
    // this moment, and a picture whose id is gone is dropped.
    const auto row = firstRowOfId.constFind(payload);
    if (row != firstRowOfId.cend() && row.value() < count())
        item(row.value())->setIcon(QPixmap::fromImage(img));
}

void EffectsLibraryWidget::onHoverTick() {
    if (!hoveredItem || hasThumbnail(hoveredItem))
        return;
    // After 30 steps the time is about 0.99; the next would be 1.023, so it starts again at 0.
    double next = hoverTime + hoverStep;
    if (next > 1.0)
        next = 0.0;
    hoverTime = next;
    generator->requestPreview(hoveredItem->data(idRole).toString(), hoverTime);
}

// Expects a real entry, not null. Moving straight from one entry to another sends the old one back
// to its resting frame first.
void EffectsLibraryWidget::hoverEntry(QListWidgetItem* entry) {
    // Further moves within the same entry must not reset hoverTime, or the animation would keep
    // restarting.
    if (entry == hoveredItem)
        return;
    if (hoveredItem && !hasThumbnail(hoveredItem))
        generator->requestPreview(hoveredItem->data(idRole).toString(), restingTime);
    hoveredItem = entry;
    hoverTime = 0.0;
    // The timer is left running between two animated entries and stops on one with its own
    // thumbnail.
    if (hasThumbnail(entry))
        hoverTimer->stop();
    else if (!hoverTimer->isActive())
        hoverTimer->start(hoverIntervalMs);
}

// Back to the resting frame when the pointer leaves the hovered entry.
void EffectsLibraryWidget::endHover() {
    if (!hoveredItem)
        return;
    if (!hasThumbnail(hoveredItem))
        generator->requestPreview(hoveredItem->data(idRole).toString(), restingTime);
    hoveredItem = nullptr;
    hoverTimer->stop();
}

void EffectsLibraryWidget::mouseMoveEvent(QMouseEvent* event) {
    // Empty space gives null, which ends the hover just as a header does.
    QListWidgetItem* under = itemAt(event->position().toPoint());
    if (under && !LibraryList::isHeader(under))
        hoverEntry(under);
    else
        endHover();
    QListWidget::mouseMoveEvent(event);
}

void EffectsLibraryWidget::leaveEvent(QEvent* event) {
    endHover();
    QListWidget::leaveEvent(event);
}

void EffectsLibraryWidget::resizeEvent(QResizeEvent* event) {
    // The base class handles the new size first, so the headers are fitted afterwards.
    QListWidget::resizeEvent(event);
    LibraryList::fitHeaders(this);
}

// Drags the first selected entry only and ignores the offered actions. An entry without an id
// starts no drag, as its id is the text the drop target reads.
void EffectsLibraryWidget::startDrag(Qt::DropActions) {
    const QList<QListWidgetItem*> selected = selectedItems();
    if (selected.isEmpty())
        return;
    const QString id = selected.first()->data(idRole).toString();
    if (id.isEmpty())
        return;
    LibraryList::dragEntry(this, id, selected.first()->icon());
}
