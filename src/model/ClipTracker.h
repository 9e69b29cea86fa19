/*
 * Holds the tracking offsets, scale and rotation of one clip, with JSON conversion, comparison and
 * a visitor over the keyframable values.
 */
#pragma once

#include "model/AnimatableProperty.h"

#include <QJsonObject>

// Motion-tracking result of a clip, as keys over the clip's time.
struct ClipTracker {
    enum Action : int { ActionNone = 0, ActionCenterObject = 1 };

    bool enabled = false;
    bool debug = false;
    int active = ActionNone;
    AnimatableProperty offsetX{0.0};
    AnimatableProperty offsetY{0.0};
    AnimatableProperty scale{1.0};
    AnimatableProperty rotation{0.0};

    QJsonObject toJson() const;
    void writeJson(JsonTextWriter& out) const;
    void fromJson(const QJsonObject& o);

    // Self is deduced, so one body serves const and mutable trackers. A new keyframable member has
    // to be added here by hand to be visited.
    template <typename Self, typename F>
    static void forEachAnimatable(Self& self, F&& f) {
        f(self.offsetX);
        f(self.offsetY);
        f(self.scale);
        f(self.rotation);
    }

    friend bool operator==(const ClipTracker&, const ClipTracker&) = default;
};
