#pragma once

// The transport state of the preview.
enum class PlaybackState : int { Stopped = 0, Playing = 1 };
