/*
 * Describes a transition by type, shader path and length, with JSON conversion and memberwise
 * comparison.
 */
#pragma once

#include <QJsonObject>
#include <QString>

class JsonTextWriter;

// A transition at one end of a clip.
struct ClipTransition {
    enum Type : int { None = 0, Crossfade = 1, DipToBlack = 2, CustomShader = 3 };

    // Kept as a plain int, so it can hold a number outside the enum.
    int type = None;
    QString shaderPath;
    double duration = 1.0;

    QJsonObject toJson() const;
    void writeJson(JsonTextWriter& out) const;
    void fromJson(const QJsonObject& o);

    friend bool operator==(const ClipTransition&, const ClipTransition&) = default;
};
