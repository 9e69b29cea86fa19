/*
 * Copies a clip's seven transform values out to a snapshot and back. applyTo does not compare the
 * clip id, so its caller has to pass the matching clip.
 */
#include "model/TransformState.h"

#include "model/Clip.h"

TransformState TransformState::of(const Clip& clip) {
    TransformState s;
    s.clipId = clip.id;
    s.posX = clip.posX;
    s.posY = clip.posY;
    s.scaleX = clip.scaleX;
    s.scaleY = clip.scaleY;
    s.autoScale = clip.autoScale;
    s.rotation = clip.rotation;
    s.opacity = clip.opacity;
    return s;
}

void TransformState::applyTo(Clip& clip) const {
    clip.posX = posX;
    clip.posY = posY;
    clip.scaleX = scaleX;
    clip.scaleY = scaleY;
    clip.autoScale = autoScale;
    clip.rotation = rotation;
    clip.opacity = opacity;
}
