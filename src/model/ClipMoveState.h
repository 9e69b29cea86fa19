#pragma once

// Where a moved clip stands: its start and its track among tracks of its kind.
struct ClipMoveState {
    int clipId = -1;
    double start = 0.0;
    int track = 0;
};
