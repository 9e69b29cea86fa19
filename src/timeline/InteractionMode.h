#pragma once

// The timeline's current mouse gesture; None while no button is held.
enum class InteractionMode : int {
    None = 0,
    Scrub = 1,
    TrimEnd = 2,
    TrimStart = 3,
    RippleTrimStart = 4,
    Roll = 5,
    RateStretch = 6,
    Move = 7,
    TrackLevel = 8,
    FadeIn = 9,
    FadeOut = 10,
    TransitionResize = 11,
    Gain = 12,
};
