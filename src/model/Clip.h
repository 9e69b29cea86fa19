#pragma once

#include "model/AnimatableProperty.h"
#include "model/ClipEffect.h"
#include "model/ClipMask.h"
#include "model/ClipTracker.h"
#include "model/ClipTransition.h"

#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>

// The kind of a clip and of a track.
enum class ClipType : int { Video = 0, Audio = 1 };

// How a re-timed clip picks its frames. 1 is made by no feature and plays
// like NearestFrame.
enum class TimeInterpolation : int { NearestFrame = 0, OpticalFlow = 2 };

// One clip on the timeline: a plain value; copies are independent (only the
// thumbnail's pixels are shared until one side changes them).
struct Clip {
    int id = -1;
    int mediaId = -1;
    int linkId = 0;
    ClipType type = ClipType::Video;
    int track = 0;
    double start = 0.0;
    double sourceIn = 0.0;
    double duration = 0.0;
    double speed = 1.0;
    bool selected = false;
    bool isImage = false;
    bool isGif = false;
    double fadeIn = 0.0;
    double fadeOut = 0.0;
    TimeInterpolation interpolation = TimeInterpolation::NearestFrame;
    QString opticalFlowPath;
    bool opticalFlowReady = false;
    ClipTransition inTransition;
    ClipTransition outTransition;
    ClipTracker tracker;
    AnimatableProperty posX{0.0};
    AnimatableProperty posY{0.0};
    AnimatableProperty scaleX{1.0};
    AnimatableProperty scaleY{1.0};
    AnimatableProperty autoScale{1.0};
    AnimatableProperty rotation{0.0};
    AnimatableProperty opacity{1.0};
    QList<ClipMask> masks;
    QList<ClipEffect> effects;
    QImage thumbnail;
    bool thumbnailReady = false;

    double end() const { return start + duration; }
    // Takes the fields the background workers fill (the timeline picture
    // and the optical-flow render, each with its ready flag) from `live`, so
    // that writing an older copy back never takes away a result that
    // arrived in between.
    void keepWorkerResultsOf(const Clip& live);
    // Whether the clip covers part of [from, to); touching spans do not overlap.
    bool overlaps(double from, double to) const { return start < to && end() > from; }
    bool isVideo() const { return type == ClipType::Video; }
    bool isAudio() const { return type == ClipType::Audio; }

    // Visits every keyframable value of the clip: the seven transforms, the
    // tracker's values, every mask value and every effect value including
    // the custom parameters. Everything that must reach all of them (shifts,
    // look-ups) goes through here so that no value is ever missed.
    template <typename F>
    void forEachAnimatable(F&& f) {
        visitAll(*this, f);
    }
    template <typename F>
    void forEachAnimatable(F&& f) const {
        visitAll(*this, f);
    }

    // Moves every key of every value earlier by offset, so that keys stay on
    // the same frame of content when the clip's start moves later by offset.
    void shiftKeyframes(double offset);

    // The VST3 effects that take part in the clip's audio chain, in stack
    // order: enabled, of the plug-in type and naming a plug-in. Playback and
    // export build their chains from this one rule.
    QList<const ClipEffect*> audioPluginChain() const;

    // The clip object of the project file, always in the current layout.
    QJsonObject toJson() const;
    void writeJson(JsonTextWriter& out) const;
    // Reads into a freshly constructed clip; also understands the two older
    // transform layouts. "tracker", "inTrans" and "outTrans" are read only
    // when present.
    void fromJson(const QJsonObject& o);

    friend bool operator==(const Clip& a, const Clip& b) { return a.sameContent(b); }

private:
    bool sameContent(const Clip& other) const;

    template <typename Self, typename F>
    static void visitAll(Self& self, F& f) {
        for (auto* p : {&self.posX, &self.posY, &self.scaleX, &self.scaleY, &self.autoScale, &self.rotation,
                        &self.opacity})
            f(*p);
        ClipTracker::forEachAnimatable(self.tracker, f);
        for (auto& mask : self.masks)
            ClipMask::forEachAnimatable(mask, f);
        for (auto& effect : self.effects)
            ClipEffect::forEachAnimatable(effect, f);
    }
};

Q_DECLARE_METATYPE(Clip)
