#pragma once

#include "playback/VideoFrame.h"
#include "viewer/RenderEffect.h"
#include "viewer/RenderMaskState.h"

#include <vector>

// One visible clip resolved at the playhead: everything the compositor needs
// to draw it, with no reference back to the project model.
struct RenderLayer {
    enum TrackMode : int { TrackNone = 0, TrackCenterObject = 1 };

    VideoFramePtr frame;
    float opacity = 1.0f;
    float posX = 0.0f; // clip centre from canvas centre, project pixels, right
    float posY = 0.0f; // likewise, down
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    float rotation = 0.0f; // degrees, clockwise on screen
    float trackX = 0.0f;   // tracked anchor from clip centre, before the clip scale
    float trackY = 0.0f;
    float trackScale = 1.0f;
    float trackRotation = 0.0f; // degrees
    int trackMode = TrackNone;
    bool hasCornerPin = false;
    // Corner offsets in project pixels: TL x, TL y, TR x, TR y, BL x, BL y, BR x, BR y.
    float cornerPin[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<RenderMaskState> masks; // the composite uses the first 8
    std::vector<RenderEffect> effects;  // applied first to last

    // Lets the preview skip a repaint when nothing it shows changed.
    friend bool operator==(const RenderLayer&, const RenderLayer&) = default;
};
