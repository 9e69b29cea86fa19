#include "model/Clip.h"

void Clip::shiftKeyframes(double offset) {
    forEachAnimatable([offset](AnimatableProperty& p) { p.shiftKeyframes(offset); });
}

// Field-by-field equality; the thumbnail compares by pixels (QImage's own ==).
bool Clip::sameContent(const Clip& o) const {
    return id == o.id && mediaId == o.mediaId && linkId == o.linkId && type == o.type && track == o.track &&
           start == o.start && sourceIn == o.sourceIn && duration == o.duration && speed == o.speed &&
           selected == o.selected && isImage == o.isImage && isGif == o.isGif && fadeIn == o.fadeIn &&
           fadeOut == o.fadeOut && interpolation == o.interpolation && opticalFlowPath == o.opticalFlowPath &&
           opticalFlowReady == o.opticalFlowReady && inTransition == o.inTransition &&
           outTransition == o.outTransition && tracker == o.tracker && posX == o.posX && posY == o.posY &&
           scaleX == o.scaleX && scaleY == o.scaleY && autoScale == o.autoScale && rotation == o.rotation &&
           opacity == o.opacity && masks == o.masks && effects == o.effects && thumbnail == o.thumbnail &&
           thumbnailReady == o.thumbnailReady;
}
