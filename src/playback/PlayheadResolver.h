#pragma once

#include "playback/VideoFrame.h"

#include <QDateTime>
#include <QString>

#include <limits>
#include <map>
#include <memory>
#include <set>
#include <vector>

class FrameCache;
struct PlaybackMemory;
class VideoDecoder;
struct Clip;
struct TimelineModel;

// Brings the preview's decoders in line with the playhead: which decoder
// serves which visible clip (pooling them per media so that a cut within one
// recording opens no file), where each should be, which cached frame each
// clip shows, and the per-tick draining of the decoder queues. It works on
// state its owner keeps between calls; construct one around that state when
// needed. GUI thread only.
class PlayheadResolver {
public:
    using DecoderMap = std::map<int, std::unique_ptr<VideoDecoder>>;               // by clip id
    using DecoderPool = std::map<int, std::vector<std::unique_ptr<VideoDecoder>>>; // by media id
    using SeekTargets = std::map<int, double>;                                     // by clip id
    using LastFrames = std::map<int, VideoFramePtr>;                               // by clip id
    // Files that did not open, with their modification time then: not retried until the file changes.
    using OpenFailures = std::map<QString, QDateTime>;

    struct State {
        DecoderMap& activeDecoders;
        DecoderPool& decoderPool;
        SeekTargets& seekTargets;
        LastFrames& lastFrames;
        FrameCache& frameCache;
        OpenFailures& openFailures;
        // Picture bytes each opened decoder may hold in its queue.
        std::size_t queueByteLimit = std::numeric_limits<std::size_t>::max();
        // Picture bytes all open decoders hold together, shared among them.
        std::size_t queuesByteLimit = std::numeric_limits<std::size_t>::max();
        // Decoders open at once, pooled ones included: the topmost clips get them.
        std::size_t decoderLimit = std::numeric_limits<std::size_t>::max();
    };

    PlayheadResolver(const TimelineModel& model, State state);
    // The state with the queue and decoder limits of the playback memory setting for this project.
    static State withinMemory(State state, const PlaybackMemory& memory, const TimelineModel& model);

    // Assigns decoders to the active clips (in drawing order), looks their
    // frames up and seeks where needed. force lets decoders kept from an
    // earlier pass seek; fast asks for scrub seeks.
    void resolve(const std::vector<const Clip*>& activeClips, double playhead, bool playing, bool force,
                 bool fast);
    // Records where each decoder of the given clips must be at time t.
    void recordSeekTargets(const std::vector<const Clip*>& clipsActiveAtTime, double t);

    // Drains the queues of the decoders whose clips are in activeClipIds into
    // the cache and picks each clip's frame. Returns whether a clip's shown
    // frame changed.
    bool serviceDecoders(const std::set<int>& activeClipIds, bool playing, bool scrubMode,
                         bool somethingVisible);

    // Positions and starts every active decoder for playback from the
    // playhead; returns whether one of them is still seeking.
    bool startPlayback(double playhead);
    void pauseAll();
    bool anyDecoderSeeking() const;

    // Forgets everything decoded for one media (its optical-flow keys stay).
    void reloadMedia(int mediaId);
    // Forgets everything: a new project numbers its media from 1 again.
    void clearAll();

    static bool isSeeking(const VideoDecoder& decoder);
    // The most bytes a decoded picture takes: decoders never make one larger than the project.
    static std::size_t pictureBytes(const TimelineModel& model);

private:
    std::unique_ptr<VideoDecoder> takePooledDecoder(const Clip& clip);
    std::unique_ptr<VideoDecoder> openDecoderFor(const Clip& clip);
    std::unique_ptr<VideoDecoder> openRemembered(const QString& path, const QString& proxyPath, bool isImage,
                                                 bool loop, double duration);
    void releaseInactive(const std::set<int>& activeIds, DecoderMap& kept);
    std::size_t pooledDecoders() const;
    // Closes pooled decoders until at most `room` remain.
    void shrinkPool(std::size_t room);
    void shareQueueBytes();
    void lookUpAndSeek(const Clip& clip, VideoDecoder& decoder, bool newlyAssigned, double playhead,
                       bool playing, bool force, bool fast);
    double drainAhead(const Clip& clip, const VideoDecoder& decoder, std::size_t servicedClips) const;
    VideoFramePtr candidateFor(const Clip& clip, VideoDecoder& decoder, double target, double ahead,
                               bool playing, bool scrubMode, bool somethingVisible);
    bool acceptable(const Clip& clip, const VideoFrame& candidate, double target, bool playing) const;

    const TimelineModel& model;
    State state;
};
