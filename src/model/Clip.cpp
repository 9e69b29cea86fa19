/*
 * Compares clips, saves and loads them as JSON, and carries worker results from one copy to
 * another. Writing and reading share one table of names for the transform values, so both sides
 * agree on them. Reading picks one of three transform layouts by the form of a single field, then
 * resets what the file does not hold: selection and thumbnail.
 */
#include "model/Clip.h"

#include "model/JsonFields.h"
#include "model/JsonTextWriter.h"

// The pointers refer into this clip's own effect list, so they hold only while the clip lives and
// that list is not changed.
QList<const ClipEffect*> Clip::audioPluginChain() const {
    QList<const ClipEffect*> chain;
    for (const ClipEffect& effect : effects) {
        if (effect.enabled && effect.type == EffectType::Vst3Plugin && !effect.vst3Path.isEmpty())
            chain.append(&effect);
    }
    return chain;
}

// The offset is subtracted: with 2, a key at 5 s moves to 3 s and one at 1 s to -1 s, where it
// still shapes the values after it.
void Clip::shiftKeyframes(double offset) {
    forEachAnimatable([offset](AnimatableProperty& p) { p.shiftKeyframes(offset); });
}

// Field-by-field equality; the thumbnail compares by pixels (QImage's own ==).
bool Clip::sameContent(const Clip& o) const {
    // Selection and thumbnail count too, so two copies that differ only in being selected are
    // unequal. Numbers are compared exactly, with no tolerance.
    return id == o.id && mediaId == o.mediaId && linkId == o.linkId && type == o.type && track == o.track &&
           start == o.start && sourceIn == o.sourceIn && duration == o.duration && speed == o.speed &&
           selected == o.selected && isImage == o.isImage && isGif == o.isGif && fadeIn == o.fadeIn &&
           fadeOut == o.fadeOut && interpolation == o.interpolation && opticalFlowPath == o.opticalFlowPath &&
           opticalFlowReady == o.opticalFlowReady && inTransition == o.inTransition &&
           outTransition == o.outTransition && tracker == o.tracker && posX == o.posX && posY == o.posY &&
           scaleX == o.scaleX && scaleY == o.scaleY && autoScale == o.autoScale && rotation == o.rotation &&
           opacity == o.opacity && masks == o.masks && effects == o.effects && thumbnail == o.thumbnail &&
           thumbnailReady == o.thumbnailReady;
}

namespace {

// Used for both writing and reading; renaming an entry would make the values in existing project
// files unreadable under the new name.
constexpr JsonFields::NamedAnimatable<Clip> transformValues[] = {
    {"posX", &Clip::posX},    {"posY", &Clip::posY},    {"scX", &Clip::scaleX},       {"scY", &Clip::scaleY},
    {"rot", &Clip::rotation}, {"opac", &Clip::opacity}, {"autoSc", &Clip::autoScale},
};

// The layout of files that stored the transform as plain numbers: none of it
// was keyframed, and opacity was not stored at all.
void readPlainNumberTransform(Clip& clip, const QJsonObject& o) {
    const struct {
        const char* key;
        AnimatableProperty Clip::*member;
        double fallback;
    } plain[] = {{"posX", &Clip::posX, 0.0},
                 {"posY", &Clip::posY, 0.0},
                 {"scX", &Clip::scaleX, 1.0},
                 {"scY", &Clip::scaleY, 1.0},
                 {"rot", &Clip::rotation, 0.0}};
    // A stored "scX" of 2 becomes a property with base 2 and no keys. A missing scale falls back
    // to 1, a missing position or rotation to 0. The auto scale is not touched and keeps the value
    // the clip was constructed with.
    for (const auto& entry : plain)
        clip.*entry.member =
            AnimatableProperty(JsonFields::number(o, QLatin1String(entry.key), entry.fallback));
    clip.opacity = AnimatableProperty(1.0);
}

// The oldest layout: only mirroring flags.
void readFlipFlagTransform(Clip& clip, const QJsonObject& o) {
    const bool flipH = JsonFields::boolean(o, QLatin1String("flipH"), false);
    const bool flipV = JsonFields::boolean(o, QLatin1String("flipV"), false);
    clip.posX = AnimatableProperty(0.0);
    clip.posY = AnimatableProperty(0.0);
    // Mirroring is expressed as a negative scale: flipH alone gives X scale -1 and Y scale 1.
    clip.scaleX = AnimatableProperty(flipH ? -1.0 : 1.0);
    clip.scaleY = AnimatableProperty(flipV ? -1.0 : 1.0);
    clip.autoScale = AnimatableProperty(1.0);
    clip.rotation = AnimatableProperty(0.0);
    clip.opacity = AnimatableProperty(1.0);
}

} // namespace

QJsonObject Clip::toJson() const {
    return JsonTextWriter::objectOf(*this);
}

void Clip::writeJson(JsonTextWriter& out) const {
    out.beginObject();
    out.field(QLatin1String("id"), id);
    out.field(QLatin1String("mid"), mediaId);
    out.field(QLatin1String("lid"), linkId);
    out.field(QLatin1String("type"), int(type));
    out.field(QLatin1String("trk"), track);
    out.number(QLatin1String("in"), start);
    out.number(QLatin1String("srcIn"), sourceIn);
    out.number(QLatin1String("dur"), duration);
    out.number(QLatin1String("rate"), speed);
    out.number(QLatin1String("fadeIn"), fadeIn);
    out.number(QLatin1String("fadeOut"), fadeOut);
    out.key(QLatin1String("tracker"));
    tracker.writeJson(out);
    out.key(QLatin1String("inTrans"));
    inTransition.writeJson(out);
    out.key(QLatin1String("outTrans"));
    outTransition.writeJson(out);
    // Writes each value as an object, never as a plain number; the reader relies on this to
    // recognise the current layout.
    JsonFields::writeAnimatables(out, *this, transformValues);
    JsonFields::writeArray(out, QLatin1String("masks"), masks);
    JsonFields::writeArray(out, QLatin1String("effects"), effects);
    out.field(QLatin1String("isImg"), isImage);
    out.field(QLatin1String("isGif"), isGif);
    out.field(QLatin1String("interp"), int(interpolation));
    out.field(QLatin1String("ofPath"), opticalFlowPath);
    out.field(QLatin1String("ofReady"), opticalFlowReady);
    out.endObject();
}

void Clip::fromJson(const QJsonObject& o) {
    using namespace JsonFields;
    const Clip fresh;
    // A missing id reads as 0, not as the -1 of a newly constructed clip.
    id = integer(o, QLatin1String("id"), 0);
    mediaId = integer(o, QLatin1String("mid"), 0);
    linkId = integer(o, QLatin1String("lid"), 0);
    type = ClipType(integer(o, QLatin1String("type"), int(ClipType::Video)));
    track = integer(o, QLatin1String("trk"), 0);
    start = number(o, QLatin1String("in"), 0.0);
    sourceIn = number(o, QLatin1String("srcIn"), 0.0);
    duration = number(o, QLatin1String("dur"), 0.0);
    // The fallback is the speed of a new clip, 1, since 0 would not mean normal playback.
    speed = number(o, QLatin1String("rate"), fresh.speed);
    fadeIn = number(o, QLatin1String("fadeIn"), 0.0);
    fadeOut = number(o, QLatin1String("fadeOut"), 0.0);

    // Without the field the transition stays as it was, which is the default only if the clip is
    // fresh. The tracker below behaves the same way.
    if (o.contains(QLatin1String("inTrans")))
        inTransition.fromJson(object(o, QLatin1String("inTrans")));
    if (o.contains(QLatin1String("outTrans")))
        outTransition.fromJson(object(o, QLatin1String("outTrans")));
    if (o.contains(QLatin1String("tracker")))
        tracker.fromJson(object(o, QLatin1String("tracker")));

    // The X scale tells the layouts apart: an object means the current one, any other value that
    // is present means plain numbers, and a missing field means flip flags. This local hides the
    // member of the same name for the rest of the function.
    const QJsonValue scaleX = o.value(QLatin1String("scX"));
    if (scaleX.isObject()) {
        // A missing "autoSc" reads as an empty object: 1, not keyframed.
        readAnimatables(o, *this, transformValues);
    } else if (!scaleX.isUndefined()) {
        readPlainNumberTransform(*this, o);
    } else {
        readFlipFlagTransform(*this, o);
    }

    masks = listOf<ClipMask>(o.value(QLatin1String("masks")));
    effects = listOf<ClipEffect>(o.value(QLatin1String("effects")));

    isImage = boolean(o, QLatin1String("isImg"), false);
    isGif = boolean(o, QLatin1String("isGif"), false);
    interpolation = TimeInterpolation(integer(o, QLatin1String("interp"), 0));
    opticalFlowPath = string(o, QLatin1String("ofPath"));
    opticalFlowReady = boolean(o, QLatin1String("ofReady"), false);
    // These are not written to the file, so a loaded clip starts unselected and its picture has to
    // be made again.
    selected = false;
    thumbnailReady = false;
    thumbnail = QImage();
}

// Each result is copied together with its ready flag, so that a flag never describes the picture
// or path of another copy.
void Clip::keepWorkerResultsOf(const Clip& live) {
    thumbnail = live.thumbnail;
    thumbnailReady = live.thumbnailReady;
    opticalFlowPath = live.opticalFlowPath;
    opticalFlowReady = live.opticalFlowReady;
}
