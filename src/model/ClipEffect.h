#pragma once

#include "model/AnimatableProperty.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

// Effect types of a clip's effect stack, stored as the plain int `type`.
// Values 4 and 7 are made by no feature but are kept as read.
namespace EffectType {
enum : int {
    ChromaKey = 0,
    Blur = 1,
    Pixelate = 2,
    CustomShader = 3,
    Vst3Plugin = 5,
    NativeVideoPlugin = 6,
    CornerPin = 8,
    Warp = 9,
};
}

// One entry of a clip's effect stack. Every field is kept whatever the type.
struct ClipEffect {
    int type = EffectType::ChromaKey;
    bool enabled = true;
    QString shaderPath;
    QString vst3Path;
    QString nativePath;
    QByteArray vst3State;
    QMap<QString, AnimatableProperty> customParams;
    QMap<QString, int> imageParams;

    AnimatableProperty chromaR{0.0};
    AnimatableProperty chromaG{1.0};
    AnimatableProperty chromaB{0.0};
    AnimatableProperty similarity{0.4};
    AnimatableProperty smoothness{0.08};
    AnimatableProperty spill{0.1};
    AnimatableProperty blurRadius{0.0};
    AnimatableProperty pixelSize{10.0};
    AnimatableProperty ccBrightness{0.0};
    AnimatableProperty ccContrast{1.0};
    AnimatableProperty ccSaturation{1.0};
    AnimatableProperty ccTemperature{0.0};
    AnimatableProperty ccTint{0.0};
    AnimatableProperty cpTLx{0.0};
    AnimatableProperty cpTLy{0.0};
    AnimatableProperty cpTRx{0.0};
    AnimatableProperty cpTRy{0.0};
    AnimatableProperty cpBLx{0.0};
    AnimatableProperty cpBLy{0.0};
    AnimatableProperty cpBRx{0.0};
    AnimatableProperty cpBRy{0.0};
    int warpStyle = 0;
    AnimatableProperty warpAmount{0.0};

    // The path that tells two effects of one type apart: the plug-in's for
    // plug-ins, the shader's for every other type.
    const QString& comparisonPath() const;

    QJsonObject toJson() const;
    void writeJson(JsonTextWriter& out) const;
    // Overwrites every field; the state blob only when "vst3State" is there.
    void fromJson(const QJsonObject& o);

    // Visits the 22 named keyframable values, then every custom parameter.
    template <typename Self, typename F>
    static void forEachAnimatable(Self& self, F&& f) {
        for (auto* p : {&self.chromaR, &self.chromaG, &self.chromaB, &self.similarity, &self.smoothness,
                        &self.spill, &self.blurRadius, &self.pixelSize, &self.ccBrightness, &self.ccContrast,
                        &self.ccSaturation, &self.ccTemperature, &self.ccTint, &self.cpTLx, &self.cpTLy,
                        &self.cpTRx, &self.cpTRy, &self.cpBLx, &self.cpBLy, &self.cpBRx, &self.cpBRy,
                        &self.warpAmount})
            f(*p);
        for (auto it = self.customParams.begin(); it != self.customParams.end(); ++it)
            f(it.value());
    }

    friend bool operator==(const ClipEffect&, const ClipEffect&) = default;
};

// The corner pin's values: top left x, y, top right x, y, bottom left x, y,
// bottom right x, y.
inline constexpr AnimatableProperty ClipEffect::* kCornerPinValues[8] = {
    &ClipEffect::cpTLx, &ClipEffect::cpTLy, &ClipEffect::cpTRx, &ClipEffect::cpTRy,
    &ClipEffect::cpBLx, &ClipEffect::cpBLy, &ClipEffect::cpBRx, &ClipEffect::cpBRy};
