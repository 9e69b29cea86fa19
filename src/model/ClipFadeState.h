#pragma once

// The fades of one clip, seconds.
struct ClipFadeState {
    int clipId = -1;
    double fadeIn = 0.0;
    double fadeOut = 0.0;
};
