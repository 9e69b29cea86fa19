#pragma once

#include <QMap>
#include <QMetaType>

// How a tracked line moved at one source time, relative to the frame it was
// drawn on: its midpoint's offset in 1920 x 1080 reference units of the
// picture, its turn in degrees (clockwise on screen, within [-180, 180]) and
// its length as a ratio.
struct TrackedTransform {
    double dx = 0.0;
    double dy = 0.0;
    double rotation = 0.0;
    double scale = 1.0;

    friend bool operator==(const TrackedTransform&, const TrackedTransform&) = default;
};

// A tracking result, keyed by source time in seconds.
using TrackingResult = QMap<double, TrackedTransform>;

Q_DECLARE_METATYPE(TrackedTransform)
