#pragma once

#include <QMap>
#include <QSize>

struct Clip;

// The auto-scale zoom that makes a clip's picture cover the whole canvas:
// found by bisection at every frame of the clip, placed exactly as the
// compositor places the picture, and thinned to keys whose straight
// segments never zoom less than a frame needs (by more than 0.0001) nor
// more than 0.005 beyond it.
class AutoFillZoom {
public:
    // Zoom is raised by this much over what bisection finds.
    static constexpr double kMargin = 1.005;
    static constexpr double kLargestZoom = 50.0;
    // Samples of one clip at the most; longer clips or absurd frame rates
    // are sampled more coarsely.
    static constexpr int kMaxSamples = 20000;

    // Keys (clip-local time to zoom) over the whole clip; picture is the
    // media's pixel size (empty when unknown: the picture fills the canvas).
    static QMap<double, double> keysFor(const Clip& clip, QSize picture, QSize project, double frameRate);

    // Whether the picture, zoomed by zoom at clip time local, covers the canvas.
    static bool covers(const Clip& clip, double local, double zoom, QSize fitted, QSize project);
    // The smallest covering zoom found by bisection, times the margin; 1 when the picture already covers.
    static double zoomAt(const Clip& clip, double local, QSize fitted, QSize project);
    // Keeps the first and last samples and, between them, as few as keep the promise for every sample.
    static QMap<double, double> thinned(const QMap<double, double>& samples);
};
