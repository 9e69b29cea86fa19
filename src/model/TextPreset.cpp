/*
 * Turns a title preset into JSON, as an object or a file, and back. One table of keys and members
 * serves both writing and reading of the transforms, while the text style reads and writes its own
 * nested object.
 */
#include "model/TextPreset.h"

#include "model/ContentFolders.h"
#include "model/JsonFields.h"
#include "model/JsonFile.h"
#include "model/JsonTextWriter.h"

#include <QDir>

namespace {
// Renaming a key here changes writer and reader together, but presets saved under the old key then
// read that property as its default.
const JsonFields::NamedAnimatable<TextPreset> transformFields[] = {
    {"posX", &TextPreset::posX},         {"posY", &TextPreset::posY},
    {"scX", &TextPreset::scaleX},        {"scY", &TextPreset::scaleY},
    {"rot", &TextPreset::rotation},      {"opac", &TextPreset::opacity},
};
} // namespace

QJsonObject TextPreset::toJson() const {
    return JsonTextWriter::objectOf(*this);
}

void TextPreset::writeJson(JsonTextWriter& out) const {
    out.beginObject();
    // fromJson does not read this key, so an object without it loads as well.
    out.field(QLatin1String("type"), QStringLiteral("TextPreset"));
    out.field(QLatin1String("name"), name);
    out.number(QLatin1String("duration"), duration);
    out.key(QLatin1String("textProps"));
    textProps.writeJson(out);
    out.key(QLatin1String("transforms"));
    out.beginObject();
    JsonFields::writeAnimatables(out, *this, transformFields);
    out.endObject();
    out.endObject();
}

TextPreset TextPreset::fromJson(const QJsonObject& o) {
    TextPreset preset;
    preset.name = JsonFields::string(o, QLatin1String("name"));
    // The fresh preset still holds 5.0 here, so the field serves as its own fallback.
    preset.duration = JsonFields::number(o, QLatin1String("duration"), preset.duration);
    preset.textProps.fromJson(JsonFields::object(o, QLatin1String("textProps")));
    JsonFields::readAnimatables(JsonFields::object(o, QLatin1String("transforms")), preset, transformFields);
    return preset;
}

bool TextPreset::writeFile(const QString& path) const {
    return JsonFile::write(path, JsonTextWriter::documentOf(*this));
}

QString TextPreset::userFolder() {
    return QDir(ContentFolders::userBase()).filePath(folderName);
}
