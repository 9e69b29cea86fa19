/*
 * Builds the right-click menu of the time area and carries out the choices that the widget handles
 * itself. The press position becomes a track hit and then a clip index; a clip under the pointer
 * adds the clip entries, and the two entries for new tracks are there in either case. Split,
 * reverse and delete leave as signals, while the other entries call methods here. The clip index
 * travels inside the entries' lambdas, so the methods that receive it check it again before they
 * read the model. Of the edits made here, only the interpolation change goes through the undo
 * stack.
 */
#include "timeline/TimelineWidget.h"

#include "model/ChangeClipStateCommand.h"
#include "model/TextPreset.h"
#include "model/TimelineModel.h"
#include "widgets/QuestionBox.h"
#include "widgets/Translator.h"

#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QUndoStack>

namespace {

// Keeps the typed name recognisable while no character can leave the folder.
QString presetFileName(const QString& name) {
    // Each character outside the set becomes an underscore, so "Big Title/2" is stored as
    // "Big_Title_2". Different names can therefore share one file, which is why saving checks the
    // finished path and not the typed name.
    static const QRegularExpression unsafe(QStringLiteral("[^a-zA-Z0-9_-]"));
    return QString(name).replace(unsafe, QStringLiteral("_")) + TextPreset::fileSuffix;
}

} // namespace

// The menu of a right press in the time area.
void TimelineWidget::showContextMenu(QMouseEvent* event) {
    // The menu can live on the stack because exec returns only once it is closed.
    QMenu menu(this);
    fillContextMenu(menu, pointerPixel(event));
    menu.exec(event->globalPosition().toPoint());
}

// The split, reverse and delete requests name no clip, so the selection is settled here, before
// the menu is shown.
void TimelineWidget::fillContextMenu(QMenu& menu, const QPoint& pos) {
    const TrackHit hit = getTrackFromY(pos.y());
    const int index = clipBodyAt(hit, xToTime(pos.x()));
    if (index >= 0) {
        // A clip that is already selected keeps the selection as it is, so a right press on one of
        // several selected clips leaves the group together.
        if (!model->clips[index].selected)
            applyClickSelection(index, Qt::NoModifier);
        // The menu's Delete is offered to a selected transition and gap
        // first; it must reach the clip the user clicked.
        selectedTransitionClipId = -1;
        // A negative gapStart means that no gap is selected; 0.0 is a valid start.
        if (gapStart >= 0.0)
            clearGap();
        update();

        const Clip& clip = model->clips[index];
        connect(menu.addAction(Translator::tr("Split Clip")), &QAction::triggered, this,
                &TimelineWidget::splitRequested);
        connect(menu.addAction(Translator::tr("Reverse Clip")), &QAction::triggered, this,
                &TimelineWidget::reverseRequested);
        connect(menu.addAction(Translator::tr("Delete")), &QAction::triggered, this,
                &TimelineWidget::deleteRequested);
        menu.addSeparator();
        QMenu* interpolation = menu.addMenu(Translator::tr("Time Interpolation"));
        const std::pair<const char*, TimeInterpolation> modes[] = {
            {"Nearest Frame", TimeInterpolation::NearestFrame},
            {"Optical Flow (Slow-Mo)", TimeInterpolation::OpticalFlow},
        };
        for (const auto& [text, mode] : modes) {
            QAction* entry = interpolation->addAction(Translator::tr(text));
            entry->setCheckable(true);
            entry->setChecked(clip.interpolation == mode);
            // The handler keeps the index and not the clip reference, which holds only while the
            // list stays unchanged. Before C++20 a lambda cannot capture a structured binding by
            // name, hence the copy of mode.
            connect(entry, &QAction::triggered, this, [this, index, mode = mode] { setInterpolation(index, mode); });
        }
        menu.addSeparator();
        // A clip whose media is not found simply gets no preset entry.
        const MediaSource* media = model->findMedia(clip.mediaId);
        if (media && media->isText) {
            connect(menu.addAction(Translator::tr("Save as Text Preset")), &QAction::triggered, this,
                    [this, index] { saveTextPreset(index); });
            menu.addSeparator();
        }
    }
    connect(menu.addAction(Translator::tr("Add Video Track")), &QAction::triggered, this,
            [this] { addTrack(ClipType::Video); });
    connect(menu.addAction(Translator::tr("Add Audio Track")), &QAction::triggered, this,
            [this] { addTrack(ClipType::Audio); });
}

// Choosing the ticked mode again is still recorded: the main window may
// start an optical-flow render that did not happen the first time.
void TimelineWidget::setInterpolation(int index, TimeInterpolation mode) {
    if (!undoStack || !clipIndexValid(index))
        return;
    // This must be a copy: push runs the command at once, and the id is still needed for the
    // signal afterwards.
    const Clip before = model->clips[index];
    Clip after = before;
    after.interpolation = mode;
    undoStack->push(new ChangeClipStateCommand(model, before.id, before, after));
    emit interpolationChanged(before.id, int(mode));
    emit editCompleted();
}

// Appending leaves the indices of the existing tracks alone, and clips refer to their track by
// index. The step is not undoable, so documentModified reports the change.
void TimelineWidget::addTrack(ClipType type) {
    (type == ClipType::Video ? model->videoTracks : model->audioTracks).append(TimelineModel::TrackState());
    update();
    emit documentModified();
}

void TimelineWidget::saveTextPreset(int index) {
    if (!clipIndexValid(index))
        return;
    const Clip clip = model->clips[index];
    const MediaSource* media = model->findMedia(clip.mediaId);
    if (!media || !media->isText)
        return;
    // Everything the preset needs is copied before the name dialog opens. The dialog runs its own
    // event loop, so neither the index nor the media pointer is used after it.
    TextPreset preset;
    preset.textProps = media->textProps;
    preset.duration = clip.duration;
    preset.posX = clip.posX;
    preset.posY = clip.posY;
    preset.scaleX = clip.scaleX;
    preset.scaleY = clip.scaleY;
    preset.rotation = clip.rotation;
    preset.opacity = clip.opacity;

    preset.name = QInputDialog::getText(this, Translator::tr("Save Preset"), Translator::tr("Preset Name:"),
                                        QLineEdit::Normal, QString());
    // A cancelled dialog returns an empty string and so ends here like a blank name, with nothing
    // written.
    if (preset.name.trimmed().isEmpty())
        return;
    const QString folder = TextPreset::userFolder();
    const QString path = QDir(folder).filePath(presetFileName(preset.name));
    if (QFileInfo::exists(path) &&
        QuestionBox::ask(this, QMessageBox::Question, Translator::tr("Save Preset"),
                         Translator::tr("A preset named \"%1\" already exists. Do you want to replace it?")
                             .arg(QFileInfo(path).completeBaseName()),
                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    // The folder has to exist before the file is written; mkpath also succeeds when it is already
    // there.
    if (!QDir().mkpath(folder) || !preset.writeFile(path)) {
        QMessageBox::warning(this, Translator::tr("Save Preset"),
                             Translator::tr("The preset could not be saved to %1.").arg(QDir::toNativeSeparators(path)));
        return;
    }
    emit presetSaved();
}
