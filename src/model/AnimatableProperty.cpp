#include "model/AnimatableProperty.h"

double AnimatableProperty::getValue(double t) const {
    if (!keyframed || keys.isEmpty())
        return base;
    auto next = keys.lowerBound(t);
    if (next == keys.cend())
        return std::prev(next).value();
    if (next == keys.cbegin())
        return next.value();
    auto previous = std::prev(next);
    const double t0 = previous.key(), t1 = next.key();
    const double y0 = previous.value(), y1 = next.value();
    return y0 + (t - t0) / (t1 - t0) * (y1 - y0);
}

void AnimatableProperty::shiftKeyframes(double offset) {
    if (keys.isEmpty())
        return;
    QMap<double, double> shifted;
    // Ascending walk: when two old times meet on one new time the later key wins.
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
        shifted.insert(it.key() - offset, it.value());
    keys = std::move(shifted);
}
