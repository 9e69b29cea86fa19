// The value engine of the inspector's number fields: the keyframe rule, live
// writes while a field is dragged, and the undo commands of an edit.
#include "inspector/EffectControlsWidget.h"
#include "inspector/KeyframeTimelineWidget.h"
#include "model/ChangeAnimatablePropertyCommand.h"
#include "model/ChangeClipStateCommand.h"
#include "model/TimelineModel.h"
#include "widgets/ScrubbingSpinBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QToolButton>
#include <QUndoStack>

#include <cmath>

namespace {

// Differences this small are what the two-decimal fields cannot show.
constexpr double kValueTolerance = 0.0001;

// Magnitude of `source` with the sign of `partner`, for constrained pairs
// (a flipped axis stays flipped).
void couple(QDoubleSpinBox* source, QDoubleSpinBox* partner) {
    // Without the blocker the partner would emit valueChanged too and one edit would be handled as
    // two.
    const QSignalBlocker blocker(partner);
    // With 1.5 in the source and -1 in the partner, the partner becomes -1.5.
    partner->setValue(std::copysign(std::abs(source->value()), partner->value()));
}

} // namespace

bool EffectControlsWidget::applyKeyframeValue(double t, const AnimatableProperty& before, AnimatableProperty& after,
                                              double v) {
    if (std::abs(before.getValue(t) - v) <= kValueTolerance)
        return false;
    after.writeValueAt(t, v);
    return true;
}

// Switching on puts a first key at t that holds the value the property has there. Switching off
// discards all its keys.
void EffectControlsWidget::setPropertyKeyframed(bool on, double t, AnimatableProperty& property) {
    if (!on) {
        property.keyframed = false;
        property.keys.clear();
        return;
    }
    property.keyframed = true;
    const double current = property.getValue(t);
    property.keys.insert(t, current);
}

// Has to run before fieldEditFor, which reads the partner's value straight from its box. Scale and
// each mask row have their own constrain box, and a sender that belongs to no pair changes
// nothing.
void EffectControlsWidget::applyConstrainCoupling(QObject* sender) {
    if (constrainCheck->isChecked()) {
        if (sender == scaleXBox)
            couple(scaleXBox, scaleYBox);
        else if (sender == scaleYBox)
            couple(scaleYBox, scaleXBox);
    }
    for (const MaskUIElements& row : maskRows) {
        if (!row.constrainBox || !row.constrainBox->isChecked() || !row.widthBox || !row.heightBox)
            continue;
        if (sender == row.widthBox)
            couple(row.widthBox, row.heightBox);
        else if (sender == row.heightBox)
            couple(row.heightBox, row.widthBox);
    }
}

// What the field edits: its own property and, when proportions are
// constrained, its partner. Nothing else of any clip is written, so an
// edit never copies the target's other values into the other clips.
EffectControlsWidget::FieldEdit EffectControlsWidget::fieldEditFor(QObject* field) const {
    FieldEdit edit;
    // The comparisons below need a real field: some rows have null boxes, and a null field would
    // match them.
    if (!field)
        return edit;
    // Each target pairs a function that finds the property in whatever clip it is given with the
    // value to write. That lets one edit be applied to several clips, and to both the before and
    // after copy of each.
    const auto transform = [&](AnimatableProperty Clip::* member, QDoubleSpinBox* box, double factor = 1.0) {
        edit.transform = true;
        edit.targets.push_back({[member](Clip& c) { return &(c.*member); }, box->value() * factor});
    };
    const bool constrained = constrainCheck->isChecked();
    if (field == posXBox)
        transform(&Clip::posX, posXBox);
    else if (field == posYBox)
        transform(&Clip::posY, posYBox);
    else if (field == scaleXBox || field == scaleYBox) {
        // With proportions constrained both axes become targets whichever was edited; otherwise
        // only the edited one does.
        if (field == scaleXBox || constrained)
            transform(&Clip::scaleX, scaleXBox);
        if (field == scaleYBox || constrained)
            transform(&Clip::scaleY, scaleYBox);
    } else if (field == rotBox)
        transform(&Clip::rotation, rotBox);
    else if (field == opacityBox)
        transform(&Clip::opacity, opacityBox, 0.01);
    if (edit.transform)
        return edit;

    for (size_t j = 0; j < maskRows.size(); ++j) {
        const MaskUIElements& row = maskRows[j];
        const auto mask = [&](AnimatableProperty ClipMask::* member, QDoubleSpinBox* box) {
            edit.targets.push_back({[j, member](Clip& c) -> AnimatableProperty* {
                                        // Another selected clip may have fewer masks; the null
                                        // makes applyEdit pass over it.
                                        return j < size_t(c.masks.size()) ? &(c.masks[int(j)].*member) : nullptr;
                                    },
                                    box->value()});
        };
        const bool sizeConstrained = row.constrainBox && row.constrainBox->isChecked();
        if (field == row.centerXBox)
            mask(&ClipMask::centerX, row.centerXBox);
        else if (field == row.centerYBox)
            mask(&ClipMask::centerY, row.centerYBox);
        else if (field == row.widthBox || field == row.heightBox) {
            if (field == row.widthBox || sizeConstrained)
                mask(&ClipMask::width, row.widthBox);
            if ((field == row.heightBox || sizeConstrained) && row.heightBox)
                mask(&ClipMask::height, row.heightBox);
        } else if (field == row.rotationBox)
            mask(&ClipMask::rotation, row.rotationBox);
        else if (field == row.featherBox)
            mask(&ClipMask::feather, row.featherBox);
        if (!edit.targets.empty())
            return edit;
    }

    for (size_t k = 0; k < effectRows.size(); ++k) {
        const EffectUIElements& row = effectRows[k];
        // Effect k of another clip is edited only when it is the same
        // effect as the one the row was built for.
        const auto sameEffect = [k, type = row.type, path = row.path](
                                    std::function<AnimatableProperty*(ClipEffect&)> pick) {
            // Everything is captured by value because the function is called after this method has
            // returned.
            return [k, type, path, pick](Clip& c) -> AnimatableProperty* {
                if (k >= size_t(c.effects.size()))
                    return nullptr;
                ClipEffect& e = c.effects[int(k)];
                return e.type == type && e.comparisonPath() == path ? pick(e) : nullptr;
            };
        };
        const auto effect = [&](std::function<AnimatableProperty*(ClipEffect&)> pick, QDoubleSpinBox* box) {
            edit.targets.push_back({sameEffect(std::move(pick)), box->value()});
        };
        const auto member = [](AnimatableProperty ClipEffect::* m) {
            return [m](ClipEffect& e) { return &(e.*m); };
        };
        const std::array<ScrubbingSpinBox*, 3> valueBoxes{row.valueBox1, row.valueBox2, row.valueBox3};
        for (int i = 0; i < 3; ++i) {
            if (field != valueBoxes[size_t(i)])
                continue;
            // In the order of the three value boxes, so the box index picks the member.
            static constexpr AnimatableProperty ClipEffect::* chroma[3] = {
                &ClipEffect::similarity, &ClipEffect::smoothness, &ClipEffect::spill};
            if (row.type == EffectType::ChromaKey)
                effect(member(chroma[i]), valueBoxes[size_t(i)]);
            else if (i == 0 && row.type == EffectType::Blur)
                effect(member(&ClipEffect::blurRadius), row.valueBox1);
            else if (i == 0 && row.type == EffectType::Pixelate)
                effect(member(&ClipEffect::pixelSize), row.valueBox1);
            else if (i == 0 && row.type == EffectType::Warp)
                effect(member(&ClipEffect::warpAmount), row.valueBox1);
        }
        for (size_t i = 0; i < 8; ++i) {
            if (row.type == EffectType::CornerPin && field == row.cornerBoxes[i])
                effect(member(kCornerPinValues[i]), row.cornerBoxes[i]);
        }
        if (row.type == EffectType::CustomShader || row.type == EffectType::Vst3Plugin) {
            for (const CustomParamUI& param : row.paramRows) {
                if (field != param.spin)
                    continue;
                effect([key = param.key](ClipEffect& e) -> AnimatableProperty* {
                    // Looked up with find so that merely asking for a parameter does not create
                    // it.
                    const auto it = e.customParams.find(key);
                    return it == e.customParams.end() ? nullptr : &it.value();
                },
                       param.spin);
                // Only shader parameters may be created by an edit, as operator[] does here. A
                // VST3 lane has to exist already, through onAutomateParameter, and a clip without
                // it is left alone.
                if (row.type == EffectType::CustomShader)
                    edit.targets.back().store =
                        sameEffect([key = param.key](ClipEffect& e) { return &e.customParams[key]; });
                edit.targets.back().unsetValue = param.unsetValue;
            }
        }
        // The style is a plain choice without keyframes, so it travels beside the targets and
        // applyEdit handles it separately.
        if (row.type == EffectType::Warp && row.combo && field == row.combo) {
            edit.effectIndex = int(k);
            edit.warpStyle = row.combo->currentIndex();
        }
        if (!edit.empty())
            return edit;
    }
    return edit;
}

// The clips an edit reaches: the selected clips of the target's kind in
// model order, or the target itself when nothing is selected (the panel
// keeps showing its target after Deselect All, and an edit there must land).
std::vector<int> EffectControlsWidget::editedClipIndices() const {
    std::vector<int> indices;
    const int targetIndex = model->indexOfClip(targetClipId);
    // The target may have left the model, and then nothing is edited.
    if (targetIndex < 0)
        return indices;
    const ClipType kind = model->clips[targetIndex].type;
    for (int i = 0; i < model->clips.size(); ++i) {
        if (model->clips[i].selected && model->clips[i].type == kind)
            indices.push_back(i);
    }
    if (indices.empty()) {
        bool anySelected = false;
        for (const Clip& clip : model->clips)
            anySelected = anySelected || clip.selected;
        // If clips are selected but none is of the target's kind, the list stays empty: with a
        // video target and only audio clips selected, the edit reaches nothing.
        if (!anySelected)
            indices.push_back(targetIndex);
    }
    return indices;
}

// Applies the edit to one clip whose state before the edit is beforeImage,
// at clip-local time t; records the change in result. Returns whether
// anything of the clip changed.
bool EffectControlsWidget::applyEdit(const FieldEdit& edit, const Clip& beforeImage, double t,
                                    EditResult& result) const {
    // A copy is needed because the target functions take a clip that can be written to.
    Clip before = beforeImage;
    Clip after = beforeImage;
    bool changed = false;
    for (const FieldTarget& target : edit.targets) {
        const AnimatableProperty* from = target.property(before);
        AnimatableProperty* to = target.property(after);
        if (from && to) {
            // The call stands before the old flag so that an earlier change cannot short-circuit
            // it away and leave the constrained partner unwritten.
            changed = applyKeyframeValue(t, *from, *to, target.value) || changed;
        } else if (!from && target.store) {
            // Shown at its default until now: the edit stores it, and its undo
            // takes it away again.
            AnimatableProperty edited(target.unsetValue);
            // With a default of 0.5, a field at 0.5 stores nothing, while 0.8 creates the entry.
            // The store function still returns null if the clip's effect is a different one.
            if (applyKeyframeValue(t, AnimatableProperty(target.unsetValue), edited, target.value)) {
                if (AnimatableProperty* stored = target.store(after)) {
                    *stored = edited;
                    changed = true;
                }
            }
        }
    }
    // Negative means the edit sets no style. The effect must match the row in type and path, as
    // for the value targets.
    if (edit.warpStyle >= 0 && edit.effectIndex < after.effects.size()) {
        ClipEffect& warp = after.effects[edit.effectIndex];
        const EffectUIElements& row = effectRows[size_t(edit.effectIndex)];
        if (warp.type == row.type && warp.comparisonPath() == row.path && warp.warpStyle != edit.warpStyle) {
            warp.warpStyle = edit.warpStyle;
            changed = true;
        }
    }
    if (!changed)
        return false;
    // A transform edit records only the transform values; mask and effect edits keep images of the
    // whole clip. The caller reads the last entry of the matching list, so a change must land in
    // exactly one of them.
    if (edit.transform) {
        result.beforeStates.append(TransformState::of(before));
        result.afterStates.append(TransformState::of(after));
    } else {
        result.clipImages.append({before, after});
    }
    return true;
}

// Turns the collected changes into undo steps; pushing runs them, which is what writes the model.
// Callers make sure that undoStack is set and that something changed.
void EffectControlsWidget::commitEdit(const EditResult& result) {
    if (!result.afterStates.isEmpty())
        undoStack->push(new ChangeAnimatablePropertyCommand(model, result.beforeStates, result.afterStates));
    if (!result.clipImages.isEmpty()) {
        auto* macro = new QUndoCommand(QStringLiteral("Bulk Edit Properties"));
        // The commands belong to the macro, so the changes of all clips are undone in one step.
        for (const auto& [before, after] : result.clipImages)
            new ChangeClipStateCommand(model, before.id, before, after, macro);
        undoStack->push(macro);
    }
    keyframeTimeline->update();
    emit clipUpdated();
}

// Handles a changed field in two ways. During a drag the result goes straight into the clips
// without an undo step; otherwise the clips stay untouched here and commitEdit writes them through
// the undo stack. The coupling comes first so that the edit sees the partner's new value.
void EffectControlsWidget::onValueChanged() {
    if (!getTargetClip())
        return;
    notifyMaskSelection();
    QObject* field = sender();
    applyConstrainCoupling(field);
    const FieldEdit edit = fieldEditFor(field);
    if (edit.empty())
        return;
    if (!isScrubbing && !undoStack)
        return;

    EditResult result;
    for (int index : editedClipIndices()) {
        Clip& clip = model->clips[index];
        // The time is local to each clip: with the playhead at 12, clips starting at 10 and 4 are
        // edited at 2 and 8.
        if (!applyEdit(edit, clip, playheadTime - clip.start, result) || !isScrubbing)
            continue;
        // Live while dragging; the drag's end records the undo step.
        if (edit.transform)
            result.afterStates.last().applyTo(clip);
        else
            clip = result.clipImages.last().second;
    }
    if (!result.changed())
        return;
    if (isScrubbing) {
        keyframeTimeline->update();
        emit clipUpdated();
        return;
    }
    commitEdit(result);
}

// Keeps the state at the press for every clip the drag will reach. Both lists are filled in step,
// since onScrubEnded uses one index for both, and the field is remembered because the edit is
// worked out again from it at the end.
void EffectControlsWidget::onScrubStarted() {
    if (!getTargetClip())
        return;
    notifyMaskSelection();
    scrubStartStates.clear();
    scrubStartClips.clear();
    scrubField = sender();
    for (int index : editedClipIndices()) {
        scrubStartStates.push_back(TransformState::of(model->clips[index]));
        scrubStartClips.push_back(model->clips[index]);
    }
    isScrubbing = true;
}

bool EffectControlsWidget::gestureInProgress() const {
    return isScrubbing || keyframeTimeline->keyDragInProgress();
}

void EffectControlsWidget::endGesture() {
    // The field stays remembered after a drag has ended, so isScrubbing has to tell whether there
    // is still one to finish.
    if (auto* field = qobject_cast<ScrubbingSpinBox*>(scrubField); field && isScrubbing)
        field->endScrub();
    keyframeTimeline->endKeyDrag();
}

// Replaces the live writes of the drag by one undo step that runs from the press to the release.
// Dragging from 10 over 12 to 15 puts the clip back to 10 and then records 10 to 15.
void EffectControlsWidget::onScrubEnded() {
    // Cleared before the early return, so the drag is over even if the target clip is gone.
    isScrubbing = false;
    if (!getTargetClip() || !undoStack)
        return;
    const FieldEdit edit = fieldEditFor(scrubField);
    EditResult result;
    bool restored = false;
    for (size_t i = 0; i < scrubStartClips.size(); ++i) {
        const Clip& startImage = scrubStartClips[i];
        // Found by id, since indices may have shifted during the drag; clips that were removed are
        // skipped.
        Clip* now = model->findClip(startImage.id);
        if (!now)
            continue;
        // A copy, so that the comparison below can tell whether restoring changed anything.
        const Clip live = *now;
        // The live values go back to the press; the step, if any, brings the
        // drag's result. A drag back to where it began leaves nothing behind
        // (not even the key it wrote on the way).
        scrubStartStates[i].applyTo(*now);
        // The live writes of a mask or effect edit replaced the whole clip, and the transform
        // state does not bring these lists back.
        if (!edit.transform) {
            now->masks = startImage.masks;
            now->effects = startImage.effects;
        }
        restored = restored || !(live == *now);
        // Starts from the image at the press, not the live clip, which may already hold the final
        // value and would then yield no change.
        applyEdit(edit, startImage, playheadTime - now->start, result);
    }
    // A drag that ended where it began makes no step, but if restoring took something back,
    // listeners still have to hear of it.
    if (result.changed())
        commitEdit(result);
    else if (restored)
        emit clipUpdated();
}

// Switches keyframes on or off for the target clip only, as one undo step. Position and scale each
// have a single button for two properties, so both axes are switched together and get their first
// key at the same time.
void EffectControlsWidget::onTransformKeyframeToggled(QToolButton* button, bool on) {
    Clip* clip = getTargetClip();
    if (!clip || !undoStack)
        return;
    emit maskSelected(-1);
    const TransformState before = TransformState::of(*clip);
    // The changes go into a copy of the state; the clip itself is written when the command is
    // pushed.
    TransformState after = before;
    const double t = playheadTime - clip->start;
    if (button == posKeyButton) {
        setPropertyKeyframed(on, t, after.posX);
        setPropertyKeyframed(on, t, after.posY);
    } else if (button == scaleKeyButton) {
        setPropertyKeyframed(on, t, after.scaleX);
        setPropertyKeyframed(on, t, after.scaleY);
    } else if (button == rotKeyButton) {
        setPropertyKeyframed(on, t, after.rotation);
    } else if (button == opacityKeyButton) {
        setPropertyKeyframed(on, t, after.opacity);
    }
    undoStack->push(new ChangeAnimatablePropertyCommand(model, {before}, {after}));
    keyframeTimeline->update();
    emit clipUpdated();
}
