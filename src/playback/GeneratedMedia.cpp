/*
 * Packs the properties of a title or a colour into an address string and reads them back, so the
 * address alone is enough to draw the medium. Address and digest of a title are both made from the
 * same compact JSON, so equal JSON gives equal results in both.
 */
#include "playback/GeneratedMedia.h"

#include "model/GeneratedMediaNames.h"
#include "model/MediaSource.h"
#include "model/TimelineModel.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

namespace GeneratedMedia {

namespace {
const QLatin1String textPrefix("quillet://text/");
const QLatin1String colorPrefix("quillet://color/");

QByteArray compactJson(const TextProperties& props) {
    return QJsonDocument(props.toJson()).toJson(QJsonDocument::Compact);
}
} // namespace

bool isTextAddress(const QString& path) { return path.startsWith(textPrefix); }

bool isColorAddress(const QString& path) { return !isTextAddress(path) && path.startsWith(colorPrefix); }

QString textAddress(const TextProperties& props) {
    return textPrefix + QString::fromLatin1(compactJson(props).toBase64());
}

int addTextMedia(TimelineModel& model, const TextProperties& props, double duration, const QString& name) {
    const int mediaId = model.addMedia(textAddress(props), duration);
    MediaSource* entry = model.findMedia(mediaId);
    // These are also set on an entry that already existed, so its former name gives way to the new
    // one.
    entry->isText = true;
    entry->textProps = props;
    entry->isImage = false;
    entry->hasAudio = false;
    entry->name = name;
    return mediaId;
}

void setTextProperties(MediaSource& media, const TextProperties& props) {
    media.textProps = props;
    media.path = textAddress(props);
    media.name = GeneratedMediaNames::textMediaName(props);
}

TextProperties textPropertiesOf(const QString& address) {
    // The prefix is cut off by length without a check, so the caller tests with isTextAddress
    // first.
    const QByteArray payload = QByteArray::fromBase64(address.mid(textPrefix.size()).toLatin1());
    TextProperties props;
    props.fromJson(QJsonDocument::fromJson(payload).object());
    return props;
}

// HexArgb keeps the alpha, which plain name() would drop: half-transparent red is stored as
// #80ff0000.
QString colorAddress(const QColor& color) { return colorPrefix + color.name(QColor::HexArgb); }

QColor colorOf(const QString& address) { return QColor::fromString(address.mid(colorPrefix.size())); }

QString textContentDigest(const TextProperties& props) {
    return QString::fromLatin1(QCryptographicHash::hash(compactJson(props), QCryptographicHash::Sha1).toHex());
}

} // namespace GeneratedMedia
