#include "model/TextPreset.h"

#include "model/ContentFolders.h"
#include "model/JsonFields.h"
#include "model/JsonFile.h"

#include <QDir>

namespace {
const JsonFields::NamedAnimatable<TextPreset> transformFields[] = {
    {"posX", &TextPreset::posX},         {"posY", &TextPreset::posY},
    {"scX", &TextPreset::scaleX},        {"scY", &TextPreset::scaleY},
    {"rot", &TextPreset::rotation},      {"opac", &TextPreset::opacity},
};
} // namespace

QJsonObject TextPreset::toJson() const {
    QJsonObject transforms;
    JsonFields::writeAnimatables(transforms, *this, transformFields);
    QJsonObject o;
    o.insert(QLatin1String("type"), QStringLiteral("TextPreset"));
    o.insert(QLatin1String("name"), name);
    JsonFields::putNumber(o, QLatin1String("duration"), duration);
    o.insert(QLatin1String("textProps"), textProps.toJson());
    o.insert(QLatin1String("transforms"), transforms);
    return o;
}

TextPreset TextPreset::fromJson(const QJsonObject& o) {
    TextPreset preset;
    preset.name = JsonFields::string(o, QLatin1String("name"));
    preset.duration = JsonFields::number(o, QLatin1String("duration"), preset.duration);
    preset.textProps.fromJson(JsonFields::object(o, QLatin1String("textProps")));
    JsonFields::readAnimatables(JsonFields::object(o, QLatin1String("transforms")), preset, transformFields);
    return preset;
}

bool TextPreset::writeFile(const QString& path) const {
    return JsonFile::writeIndented(path, toJson());
}

QString TextPreset::userFolder() {
    return QDir(ContentFolders::userBase()).filePath(folderName);
}
