#pragma once

#include "model/TextProperties.h"

#include <QColor>
#include <QString>

struct MediaSource;

// Addresses of media the editor draws itself, stored in place of a file path:
// "quillet://text/" + Base64 of the compact JSON of a TextProperties, and
// "quillet://color/" + "#aarrggbb". Recognised only at the start of a path.
struct TimelineModel;

namespace GeneratedMedia {

bool isTextAddress(const QString& path);
bool isColorAddress(const QString& path);
inline bool isGenerated(const QString& path) { return isTextAddress(path) || isColorAddress(path); }

QString textAddress(const TextProperties& props);
// Gives a text medium new properties; its address and its bin name follow.
void setTextProperties(MediaSource& media, const TextProperties& props);
// Lenient: invalid Base64 characters are skipped, a payload that is not a JSON
// object reads as every default ("Sample Text").
TextProperties textPropertiesOf(const QString& address);

// The id of the text media of props (an existing entry when one has the same
// address), marked as a title without sound and named name.
int addTextMedia(TimelineModel& model, const TextProperties& props, double duration, const QString& name);

QString colorAddress(const QColor& color);
// Every form Qt's colour parser accepts; anything else gives an invalid colour.
QColor colorOf(const QString& address);

// Identifies the drawn content of a title: changes whenever any style or text changes.
QString textContentDigest(const TextProperties& props);

} // namespace GeneratedMedia
