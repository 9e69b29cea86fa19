#pragma once

#include "model/AnimatableProperty.h"
#include "model/TextProperties.h"

#include <QJsonObject>
#include <QString>

// A ready-made title as stored in a ".vltext" file: the text media's style
// and text, the clip's duration and the clip's six transform properties.
struct TextPreset {
    static inline const QString fileSuffix = QStringLiteral(".vltext");
    static inline const QString nameFilter = QStringLiteral("*.vltext");
    static inline const QString folderName = QStringLiteral("presets");

    QString name;
    double duration = 5.0;
    TextProperties textProps;
    AnimatableProperty posX{0.0};
    AnimatableProperty posY{0.0};
    AnimatableProperty scaleX{1.0};
    AnimatableProperty scaleY{1.0};
    AnimatableProperty rotation{0.0};
    AnimatableProperty opacity{1.0};

    QJsonObject toJson() const;
    void writeJson(JsonTextWriter& out) const;
    // Missing or mistyped keys read as the defaults above.
    static TextPreset fromJson(const QJsonObject& o);

    // Writes the indented document in one piece; false when it could not be
    // written (an existing file is then left as it was).
    bool writeFile(const QString& path) const;

    // The only folder presets are written to: "presets" in the per-user data
    // folder (not created here).
    static QString userFolder();
};
