#pragma once

#include "model/AnimatableProperty.h"

#include <QJsonObject>

// A shape that limits where a clip shows. Positions and sizes are project
// pixels measured from the clip centre, before the clip's own scale.
struct ClipMask {
    enum Type : int { Rectangle = 0, Ellipse = 1 };

    int type = Rectangle;
    bool inverted = false;
    bool constrainProportions = true;
    AnimatableProperty centerX{0.0};
    AnimatableProperty centerY{0.0};
    AnimatableProperty width{200.0};
    AnimatableProperty height{200.0};
    AnimatableProperty rotation{0.0};
    AnimatableProperty feather{0.0};

    QJsonObject toJson() const;
    void writeJson(JsonTextWriter& out) const;
    void fromJson(const QJsonObject& o);

    template <typename Self, typename F>
    static void forEachAnimatable(Self& self, F&& f) {
        f(self.centerX);
        f(self.centerY);
        f(self.width);
        f(self.height);
        f(self.rotation);
        f(self.feather);
    }

    friend bool operator==(const ClipMask&, const ClipMask&) = default;
};
