/*
 * Gives the clips under the playhead decoders within a memory budget and chooses the picture each
 * one shows. resolve hands out decoders, from the pool before opening files, seeks where needed
 * and records a source time for each clip it looked up. serviceDecoders works only on clips with
 * such a recorded time: it moves decoded frames from the queues into the frame cache, picks a
 * candidate and keeps it as the clip's last frame unless that would step the wrong way. The
 * decoder maps, cache, targets and last frames all live in one State, so the order of these calls
 * matters.
 */
#include "playback/PlayheadResolver.h"

#include "model/TimeMapping.h"
#include "model/TimelineModel.h"
#include "playback/ClipPlaybackTiming.h"
#include "playback/FrameCache.h"
#include "playback/PlaybackMemory.h"
#include "playback/VideoDecoder.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

// Still pictures match whatever time is asked.
constexpr double stillTolerance = 10000.0;
// A pooled decoder this close to the new clip's time keeps decoding instead of flushing.
constexpr double keepBehindFrames = 1.0;
constexpr double keepAheadFrames = 3.0;
// Draining stops this far ahead of the target.
constexpr double drainAheadFile = 3.0;
constexpr double drainAheadGenerated = 0.1;
constexpr double scrubNearest = 0.1;
constexpr double lastResortWindow = 10.0;
// How far before its target a reversed clip already asks for frames, in source time.
constexpr double reverseReadAhead = 0.5;

// A draft may be shown while scrubbing but does not count as the exact frame, so it does not spare
// a seek.
bool usable(const VideoFramePtr& frame) {
    return frame && frame->valid && !frame->draft;
}

// A failure with a proxy is kept apart from one without, so losing or gaining a proxy leads to a
// new attempt. reloadMedia searches for the path followed by this line break, so the two must stay
// in step.
QString failureKey(const QString& path, const QString& proxyPath) {
    return proxyPath.isEmpty() ? path : path + QLatin1Char('\n') + proxyPath;
}

// A missing file has an invalid date, and two invalid dates compare equal, so it is not tried
// again until it appears.
QDateTime modifiedAt(const QString& path, const QString& proxyPath) {
    return QFileInfo(proxyPath.isEmpty() ? path : proxyPath).lastModified();
}

} // namespace

PlayheadResolver::PlayheadResolver(const TimelineModel& project, State s) : model(project), state(s) {}

// With the default 1024 MiB the queues share 256 MiB. Two 1920 x 1080 pictures take 16,588,800
// bytes, so at most 16 decoders may be open. The limit is worked out from the project size at the
// time of the call and does not follow later changes by itself.
PlayheadResolver::State PlayheadResolver::withinMemory(State state, const PlaybackMemory& memory,
                                                       const TimelineModel& model) {
    state.queueByteLimit = memory.queueBytes();
    state.queuesByteLimit = memory.queuesBytes();
    state.decoderLimit = memory.decoderLimit(pictureBytes(model));
    return state;
}

// Four bytes a pixel. Widening before the multiplication avoids int overflow, and the minimum of 2
// keeps the result above zero when the project has no proper size.
std::size_t PlayheadResolver::pictureBytes(const TimelineModel& model) {
    return std::size_t(std::max(2, model.projectSettings.width)) *
           std::size_t(std::max(2, model.projectSettings.height)) * 4;
}

bool PlayheadResolver::isSeeking(const VideoDecoder& decoder) {
    return decoder.seekRequested || decoder.windowActive;
}

// Moves decoders of clips still under the playhead to kept and offers the others to the pool under
// their medium, where a different clip of that medium can pick them up.
void PlayheadResolver::releaseInactive(const std::set<int>& activeIds, DecoderMap& kept) {
    for (auto& [clipId, decoder] : state.activeDecoders) {
        if (activeIds.count(clipId)) {
            kept[clipId] = std::move(decoder);
            continue;
        }
        // Renders of one clip are of no use to another; a pooled decoder is left where it is.
        const Clip* clip = model.findClip(clipId);
        if (decoder && clip && !TimeMapping::playsOpticalFlow(*clip) && clip->mediaId != -1)
            state.decoderPool[clip->mediaId].push_back(std::move(decoder));
    }
    // Entries moved from are empty by now. What still holds a decoder, such as that of a deleted
    // clip, is destroyed here.
    state.activeDecoders.clear();
}

std::size_t PlayheadResolver::pooledDecoders() const {
    std::size_t count = 0;
    for (const auto& [mediaId, decoders] : state.decoderPool)
        count += decoders.size();
    return count;
}

// room is the number of pooled decoders that may stay: with 3 pooled and room for 1, two are
// destroyed. Media are emptied one after another in map order, and their entries are removed once
// empty.
void PlayheadResolver::shrinkPool(std::size_t room) {
    std::size_t pooled = pooledDecoders();
    for (auto it = state.decoderPool.begin(); pooled > room && it != state.decoderPool.end();) {
        while (pooled > room && !it->second.empty()) {
            it->second.pop_back();
            --pooled;
        }
        it = it->second.empty() ? state.decoderPool.erase(it) : std::next(it);
    }
}

// Counts active and pooled decoders alike, as both hold queues. With the default budget one queue
// may have 64 MiB and all together 256 MiB: two decoders get 64 MiB each, eight get 32 MiB each.
// The minimum of 1 avoids a division by zero when none is open.
void PlayheadResolver::shareQueueBytes() {
    const std::size_t open = std::max<std::size_t>(1, state.activeDecoders.size() + pooledDecoders());
    const std::size_t share = std::min(state.queueByteLimit, state.queuesByteLimit / open);
    for (auto& [clipId, decoder] : state.activeDecoders)
        if (decoder)
            decoder->setQueueByteLimit(share);
    for (auto& [mediaId, decoders] : state.decoderPool)
        for (auto& decoder : decoders)
            decoder->setQueueByteLimit(share);
}

// The decoder comes back at whatever position it was left, so the caller has to treat it as newly
// assigned and decide on a seek. Optical flow clips are refused because they read a rendered file
// of their own, not the medium's.
std::unique_ptr<VideoDecoder> PlayheadResolver::takePooledDecoder(const Clip& clip) {
    if (TimeMapping::playsOpticalFlow(clip))
        return nullptr;
    auto pooled = state.decoderPool.find(clip.mediaId);
    if (pooled == state.decoderPool.end() || pooled->second.empty())
        return nullptr;
    std::unique_ptr<VideoDecoder> decoder = std::move(pooled->second.back());
    pooled->second.pop_back();
    return decoder;
}

// Remembers a failed open together with the file's date and refuses further attempts until that
// date changes. Otherwise each resolve would try the same broken file again.
std::unique_ptr<VideoDecoder> PlayheadResolver::openRemembered(const QString& path, const QString& proxyPath,
                                                               bool isImage, bool loop, double duration) {
    const QString key = failureKey(path, proxyPath);
    const QDateTime modified = modifiedAt(path, proxyPath);
    auto failed = state.openFailures.find(key);
    if (failed != state.openFailures.end() && failed->second == modified)
        return nullptr;
    auto decoder = std::make_unique<VideoDecoder>();
    // Before the open: looping pictures are decoded into memory at once, fitted to the box.
    decoder->maxWidth = model.projectSettings.width;
    decoder->maxHeight = model.projectSettings.height;
    if (!decoder->openFile(path.toStdString(), isImage, loop, duration, proxyPath.toStdString())) {
        state.openFailures[key] = modified;
        return nullptr;
    }
    if (failed != state.openFailures.end())
        state.openFailures.erase(failed);
    // Provisional: resolve calls shareQueueBytes once the decoders are assigned, which may lower
    // this.
    decoder->setQueueByteLimit(state.queueByteLimit);
    return decoder;
}

std::unique_ptr<VideoDecoder> PlayheadResolver::openDecoderFor(const Clip& clip) {
    const MediaSource* media = model.findMedia(clip.mediaId);
    if (!media)
        return nullptr;
    if (TimeMapping::playsOpticalFlow(clip)) {
        // A render that cannot be opened is remembered under its own path, and the clip then plays
        // from its source medium.
        if (auto render = openRemembered(clip.opticalFlowPath, QString(), media->isImage, media->isGif,
                                         media->duration))
            return render;
        return openRemembered(media->path, QString(), media->isImage, media->isGif, media->duration);
    }
    const QString proxy = media->proxyReady ? media->proxyPath : QString();
    return openRemembered(media->path, proxy, media->isImage, media->isGif, media->duration);
}

void PlayheadResolver::resolve(const std::vector<const Clip*>& clipsUnderPlayhead, double playhead, bool playing,
                               bool force, bool fast) {
    // In drawing order: beyond the limit the lowest clips go without a decoder.
    const std::size_t served = std::min(clipsUnderPlayhead.size(), state.decoderLimit);
    // Keeps the tail of the list: with 20 clips and a limit of 16 the first 4 are left out.
    const std::vector<const Clip*> activeClips(clipsUnderPlayhead.end() - std::ptrdiff_t(served),
                                               clipsUnderPlayhead.end());
    std::set<int> activeIds;
    for (const Clip* clip : activeClips)
        activeIds.insert(clip->id);
    DecoderMap kept;
    // Comes before any assignment, so at a cut between two clips of one medium the decoder of the
    // first can serve the second in the same pass.
    releaseInactive(activeIds, kept);

    std::set<int> newlyAssigned;
    for (const Clip* clip : activeClips) {
        if (kept.count(clip->id))
            continue;
        std::unique_ptr<VideoDecoder> decoder = takePooledDecoder(*clip);
        if (!decoder) {
            // Makes room before opening: with a limit of 16 and 10 kept, the new one is the 11th
            // and 5 may stay pooled. The inner min keeps the unsigned subtraction from wrapping
            // around.
            shrinkPool(state.decoderLimit - std::min(state.decoderLimit, kept.size() + 1));
            decoder = openDecoderFor(*clip);
        }
        if (!decoder)
            continue;
        kept[clip->id] = std::move(decoder);
        newlyAssigned.insert(clip->id);
        // A clip entering the playhead lets every decoder seek in this pass.
        force = true;
    }
    state.activeDecoders = std::move(kept);
    shrinkPool(state.decoderLimit - std::min(state.decoderLimit, state.activeDecoders.size()));
    shareQueueBytes();

    // A second loop, because the last clip assigned may have raised force and it has to hold for
    // the first one too.
    for (const Clip* clip : activeClips) {
        auto found = state.activeDecoders.find(clip->id);
        if (found != state.activeDecoders.end() && found->second)
            lookUpAndSeek(*clip, *found->second, newlyAssigned.count(clip->id) > 0, playhead, playing, force,
                          fast);
    }
}

// Shows a cached frame at once where there is one, then decides whether the decoder must seek.
// Without a suitable frame the clip's last one stays until serviceDecoders finds a better one.
void PlayheadResolver::lookUpAndSeek(const Clip& clip, VideoDecoder& decoder, bool newlyAssigned,
                                     double playhead, bool playing, bool force, bool fast) {
    const double source = ClipPlaybackTiming::sourceTime(model, clip, playhead);
    const int key = ClipPlaybackTiming::decoderKey(clip);
    const double frameDuration = ClipPlaybackTiming::frameDuration(model, clip);
    const bool still = model.isStillPicture(clip);
    if (playing)
        decoder.play();
    else
        decoder.pause();

    // Slightly over half a frame on either side, so a time midway between two frames still finds
    // one: at 25 fps, 0.022 s each way for frames 0.04 s apart.
    const double tolerance = still ? stillTolerance : 0.55 * frameDuration;
    VideoFramePtr found;
    bool foundUsable = false;
    if (state.frameCache.get(key, source, tolerance, found)) {
        // While the decoder is still seeking the drafts stay in the cache, as their exact
        // replacements are yet to come.
        if (!fast && found->draft) {
            // Drafts left over from scrubbing give way to exact frames.
            if (!isSeeking(decoder))
                state.frameCache.clearMedia(key);
        } else {
            // The look-up window spans more than one frame; while playing it
            // must not hand back the neighbour before the frame on screen.
            if (!playing || acceptable(clip, *found, source, true))
                state.lastFrames[clip.id] = found;
            // Also set when the frame was refused for display: it tells the seek decision below
            // that the cache already covers this time.
            foundUsable = usable(found);
        }
    }

    bool seek = false;
    // Stills match any time, and a playing decoder whose frame is cached can simply run on. A seek
    // would flush its queue for nothing.
    if (still || (foundUsable && playing)) {
        seek = false;
    } else if (newlyAssigned) {
        const double current = decoder.getCurrentTime();
        // With the decoder at 10.0 and 25 fps, targets from 9.96 to 10.12 are reached by decoding
        // on. A current time of 0 or less is not taken as a position and leads to a seek.
        const bool nearby = current > 0.0 && source >= current - keepBehindFrames * frameDuration &&
                            source <= current + keepAheadFrames * frameDuration;
        seek = !nearby;
    } else if (force) {
        // An exact pass seeks even if the frame is cached, while a fast one seeks only when it is
        // not.
        seek = !fast || !foundUsable;
    }
    if (seek)
        decoder.seek(source, !fast, TimeMapping::effectiveRate(clip));
    // Stored even without a seek, since serviceDecoders skips clips that have no target.
    state.seekTargets[clip.id] = source;
}

// Moves the targets to time t without seeking, so serviceDecoders can follow a running playhead
// between calls of resolve. Clips without an entry among the active decoders are passed over.
void PlayheadResolver::recordSeekTargets(const std::vector<const Clip*>& clipsActiveAtTime, double t) {
    for (const Clip* clip : clipsActiveAtTime) {
        if (state.activeDecoders.count(clip->id))
            state.seekTargets[clip->id] = ClipPlaybackTiming::sourceTime(model, *clip, t);
    }
}

// How far ahead of its target a clip's frames are moved into the cache. In
// least-recently-used order the next frame to show was stored that long ago,
// so the frames shown since then stay too: both must fit, for every clip
// serviced, or the next frames are evicted before they are shown.
double PlayheadResolver::drainAhead(const Clip& clip, const VideoDecoder& decoder,
                                    std::size_t servicedClips) const {
    if (decoder.isTextGenerator || decoder.isColorGenerator)
        return drainAheadGenerated;
    const double frameDuration = ClipPlaybackTiming::frameDuration(model, clip);
    const double fitting = double(state.frameCache.framesFitting(pictureBytes(model)));
    // Half of each clip's part of the cache is for frames to come, less one for the current frame.
    // If 97 pictures fit and two clips are serviced, that is 97 / 4 - 1 = 23.25 frames, or 0.93 s
    // at 25 fps.
    const double aheadFrames = fitting / double(2 * std::max<std::size_t>(1, servicedClips)) - 1.0;
    return std::clamp(aheadFrames * frameDuration, frameDuration, drainAheadFile);
}

// Works in stages: queued frames go to the cache, the cache is asked for the target, and only
// while playing do looser choices follow. The result may be null and has yet to pass acceptable.
VideoFramePtr PlayheadResolver::candidateFor(const Clip& clip, VideoDecoder& decoder, double target,
                                             double ahead, bool playing, bool scrubMode,
                                             bool somethingVisible) {
    const int key = ClipPlaybackTiming::decoderKey(clip);
    const double frameDuration = ClipPlaybackTiming::frameDuration(model, clip);
    const bool still = model.isStillPicture(clip);
    const ClipPlaybackTiming::ServiceRate service = ClipPlaybackTiming::serviceRate(clip);

    const double drainLimit = target + ahead;
    // One queue's worth per pass at most: the tick must end even if a
    // decoder's times stop increasing.
    const std::size_t drainable = decoder.queueCapacity();
    double pts = 0.0;
    // The time is peeked at before the frame is taken, so a frame past the limit stays in the
    // queue for a later pass.
    for (std::size_t drained = 0; drained < drainable && decoder.peekNextPts(pts) && pts <= drainLimit;
         ++drained) {
        VideoFramePtr frame;
        if (!decoder.getNextFrame(frame) || !frame)
            break;
        state.frameCache.put(key, frame->pts, frame);
    }

    VideoFramePtr candidate;
    // Scrubbing takes the nearest frame within 0.1, drafts included. Otherwise the match must lie
    // within 0.45 of a frame, 0.018 s at 25 fps, so that two evenly spaced neighbours cannot both
    // fit.
    if (scrubMode) {
        state.frameCache.getNearest(key, target, scrubNearest, candidate);
    } else if (state.frameCache.get(key, target, still ? stillTolerance : 0.45 * frameDuration, candidate) &&
               candidate->draft) {
        candidate.reset();
        if (!isSeeking(decoder))
            state.frameCache.clearMedia(key);
    }
    // When paused, no match means no candidate: the picture on screen stays until the exact frame
    // arrives.
    if (candidate || !playing)
        return candidate;

    // Decoding forward leads away from a reversed clip's next frame, so it needs a seek. One
    // already under way is left to finish, as restarting it in each pass could keep it from ever
    // delivering.
    if (service.rate < 0.0) {
        if (!isSeeking(decoder) && !still)
            decoder.seek(target, true, service.rate);
    } else {
        // The decoder has fallen behind: frames too old to show are thrown away uncached, up to
        // one queue's worth, to catch up with the target.
        double slack = service.slack;
        VideoFramePtr stale;
        for (std::size_t skipped = 0; skipped < drainable && decoder.peekNextPts(pts) && pts < target - slack &&
                                      decoder.getNextFrame(stale);
             ++skipped) {
        }
        if (decoder.peekNextPts(pts)) {
            // With a picture already on screen, a frame more than 0.1 past the target is left
            // queued instead of being shown early.
            if (somethingVisible)
                slack = 0.1;
            VideoFramePtr next;
            if (pts <= target + slack && decoder.getNextFrame(next) && next) {
                state.frameCache.put(key, next->pts, next);
                candidate = next;
            }
        }
    }
    // Last resort while playing: an exact frame up to 10 s away is better than none, and
    // acceptable still turns it down if it would step the wrong way.
    if (!candidate) {
        VideoFramePtr nearest;
        if (state.frameCache.getNearest(key, target, lastResortWindow, nearest) && !nearest->draft)
            candidate = nearest;
    }
    return candidate;
}

bool PlayheadResolver::acceptable(const Clip& clip, const VideoFrame& candidate, double target,
                                  bool playing) const {
    auto last = state.lastFrames.find(clip.id);
    // Before a clip has shown a valid frame there is nothing to step back from, so any candidate
    // will do.
    if (last == state.lastFrames.end() || !last->second || !last->second->valid)
        return true;
    const double shown = last->second->pts;
    const double frameDuration = ClipPlaybackTiming::frameDuration(model, clip);
    // Never step against the direction of play, nor away from where a still preview is heading.
    if (playing) {
        // The margin absorbs rounding in the times: at 25 fps with 2.00 on screen, forward play
        // accepts 1.988 and later.
        if (ClipPlaybackTiming::serviceRate(clip).rate > 0.0)
            return candidate.pts >= shown - 0.3 * frameDuration;
        return candidate.pts <= shown + 0.3 * frameDuration;
    }
    // In a still preview the side on which the target lies gives the direction. With 2.00 shown, a
    // target of 1.50 and 25 fps, candidates up to 2.02 pass.
    if (shown <= target)
        return candidate.pts >= shown - 0.5 * frameDuration;
    return candidate.pts <= shown + 0.5 * frameDuration;
}

// Returns whether at least one clip got a different picture.
bool PlayheadResolver::serviceDecoders(const std::set<int>& activeClipIds, bool playing, bool scrubMode,
                                       bool somethingVisible) {
    // The clip may have been deleted while its decoder is still in the map. The loop below
    // dereferences findClip's result and relies on this test.
    const auto serviced = [&](int clipId, const std::unique_ptr<VideoDecoder>& decoder) {
        return decoder && state.seekTargets.count(clipId) && activeClipIds.count(clipId) &&
               model.findClip(clipId);
    };
    // Counted before the main loop because drainAhead divides the cache among the clips serviced.
    std::size_t servicedClips = 0;
    for (const auto& [clipId, decoder] : state.activeDecoders)
        servicedClips += serviced(clipId, decoder) ? 1 : 0;

    bool changed = false;
    for (auto& [clipId, decoder] : state.activeDecoders) {
        if (!serviced(clipId, decoder))
            continue;
        const Clip* clip = model.findClip(clipId);
        const bool still = model.isStillPicture(*clip);
        const double target = still ? 0.0 : state.seekTargets[clipId];
        VideoFramePtr candidate =
            candidateFor(*clip, *decoder, target, drainAhead(*clip, *decoder, servicedClips), playing,
                         scrubMode, somethingVisible);
        if (!candidate)
            continue;
        // Fetches the next stretch of a reversed clip before it is needed: with a target of 8.0 it
        // looks for a frame within 0.1 of 7.5 and seeks there if none is cached.
        if (playing && ClipPlaybackTiming::serviceRate(*clip).rate < 0.0) {
            const int key = ClipPlaybackTiming::decoderKey(*clip);
            VideoFramePtr ahead;
            if (!state.frameCache.get(key, target - reverseReadAhead, 0.1, ahead) && !isSeeking(*decoder) &&
                !still)
                decoder->seek(target - reverseReadAhead, true, ClipPlaybackTiming::serviceRate(*clip).rate);
        }
        if (!acceptable(*clip, *candidate, target, playing))
            continue;
        VideoFramePtr& shown = state.lastFrames[clipId];
        // Compares the pointers, so finding the same cached frame again does not report a change.
        if (shown != candidate) {
            shown = candidate;
            changed = true;
        }
    }
    return changed;
}

// Starts moving clips under the playhead with an exact seek, and returns whether any decoder is
// still seeking so that the caller can tell if pictures are pending.
bool PlayheadResolver::startPlayback(double playhead) {
    bool seeking = false;
    for (auto& [clipId, decoder] : state.activeDecoders) {
        if (!decoder)
            continue;
        const Clip* clip = model.findClip(clipId);
        // The end is exclusive: at a cut at 5.0 the clip ending there no longer counts and the one
        // starting there does.
        if (clip && clip->start <= playhead && playhead < clip->end()) {
            const double rate = TimeMapping::effectiveRate(*clip);
            if (!model.isStillPicture(*clip))
                decoder->seek(ClipPlaybackTiming::sourceTime(model, *clip, playhead), true, rate);
            // Reversed clips get their frames from seeks, not from playing forward.
            if (rate < 0.0)
                decoder->pause();
            else
                decoder->play();
        } else {
            decoder->play();
        }
        seeking = seeking || isSeeking(*decoder);
    }
    return seeking;
}

void PlayheadResolver::pauseAll() {
    for (auto& [clipId, decoder] : state.activeDecoders)
        if (decoder)
            decoder->pause();
}

bool PlayheadResolver::anyDecoderSeeking() const {
    for (const auto& [clipId, decoder] : state.activeDecoders)
        if (decoder && isSeeking(*decoder))
            return true;
    return false;
}

// Drops the medium's decoders and cached frames, so the next resolve has to open it anew. The last
// frames stay, which leaves a picture to show in the meantime.
void PlayheadResolver::reloadMedia(int mediaId) {
    for (auto it = state.activeDecoders.begin(); it != state.activeDecoders.end();) {
        const Clip* clip = model.findClip(it->first);
        if (clip && clip->mediaId == mediaId)
            it = state.activeDecoders.erase(it);
        else
            ++it;
    }
    state.decoderPool.erase(mediaId);
    state.frameCache.clearMedia(mediaId);
    // The file, its proxy or its generated content changed: try them afresh.
    if (const MediaSource* media = model.findMedia(mediaId)) {
        // Covers the key without a proxy and those with any proxy. Including the line break in the
        // prefix spares other files whose names merely begin with this path.
        std::erase_if(state.openFailures, [&](const auto& entry) {
            return entry.first == media->path || entry.first.startsWith(media->path + QLatin1Char('\n'));
        });
    }
}

// Open failures are forgotten as well, so files that failed before get another try. The memory
// limits stay in force.
void PlayheadResolver::clearAll() {
    state.activeDecoders.clear();
    state.decoderPool.clear();
    state.seekTargets.clear();
    state.lastFrames.clear();
    state.openFailures.clear();
    state.frameCache.clearAll();
}
