#pragma once

#include "inspector/KeyframePropertyId.h"

// One copied key: the value it belongs to, its time after the earliest
// copied key, and its value.
struct KeyframeClipboardEntry {
    KeyframePropertyId property;
    double relTime = 0.0;
    double value = 0.0;
};
