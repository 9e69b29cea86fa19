#pragma once

#include <QJsonObject>
#include <QMap>

class JsonTextWriter;

// A number that may change over a clip's time. Key times are clip-local
// seconds (timeline time minus the clip's start) and may lie outside the clip.
struct AnimatableProperty {
    double base = 0.0;
    bool keyframed = false;
    QMap<double, double> keys;

    AnimatableProperty() = default;
    explicit AnimatableProperty(double baseValue) : base(baseValue) {}

    // Linear between keys, held before the first and after the last; base
    // when keyframing is off or there are no keys.
    double getValue(double t) const;

    // Writes an edited value at clip-local time t. Keyframed: the earliest key
    // within kKeyAbsorbWindow of t takes the value and keeps its time, else a
    // key (t, v) is added. Not keyframed: the base becomes v, keys untouched.
    // Every editor that sets a value at the playhead goes through here.
    void writeValueAt(double t, double v);
    static constexpr double kKeyAbsorbWindow = 0.05;

    // Moves every key time earlier by offset. Nothing is clamped.
    void shiftKeyframes(double offset);

    bool isAnimated() const { return keyframed && !keys.isEmpty(); }

    // "base", "kf" and "keys"; key times are named with six decimals.
    QJsonObject toJson() const;
    void writeJson(JsonTextWriter& out) const;
    // Overwrites the whole value; baseDefault is used when "base" is missing.
    void fromJson(const QJsonObject& o, double baseDefault);

    friend bool operator==(const AnimatableProperty&, const AnimatableProperty&) = default;
};
