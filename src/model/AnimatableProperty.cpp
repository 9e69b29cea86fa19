#include "model/AnimatableProperty.h"

#include "model/JsonFields.h"
#include "model/JsonTextWriter.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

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

void AnimatableProperty::writeValueAt(double t, double v) {
    if (!keyframed) {
        base = v;
        return;
    }
    auto nearest = keys.lowerBound(t - kKeyAbsorbWindow);
    if (nearest != keys.end() && nearest.key() <= t + kKeyAbsorbWindow)
        nearest.value() = v;
    else
        keys.insert(t, v);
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

namespace {

// Fixed-point with six decimals and no exponent; times closer than a
// microsecond share a name, and the later key wins.
QString keyName(double time) {
    return QString::number(time, 'f', 6);
}

// A name that is no number counts as time 0; one that overflows is not
// finite and is dropped by the caller.
double keyTime(const QString& name) {
    bool ok = false;
    const double t = name.toDouble(&ok);
    if (ok || std::isinf(t))
        return t;
    return 0.0;
}

} // namespace

QJsonObject AnimatableProperty::toJson() const {
    return JsonTextWriter::objectOf(*this);
}

void AnimatableProperty::writeJson(JsonTextWriter& out) const {
    // A JSON object keeps its names sorted as text, which is not the order of
    // the times ("10.0" sorts before "9.0"); sorted here once, the writer
    // need not reorder them.
    std::vector<std::pair<QString, double>> named;
    named.reserve(std::size_t(keys.size()));
    for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
        if (std::isfinite(it.key()) && std::isfinite(it.value()))
            named.emplace_back(keyName(it.key()), it.value());
    }
    // Stable: of two times that share a name the later one wins.
    std::stable_sort(named.begin(), named.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    out.beginObject();
    out.number(QLatin1String("base"), base);
    out.field(QLatin1String("kf"), keyframed);
    out.key(QLatin1String("keys"));
    out.beginObject();
    for (std::size_t i = 0; i < named.size(); ++i) {
        if (i + 1 < named.size() && named[i + 1].first == named[i].first)
            continue;
        out.key(named[i].first);
        out.value(named[i].second);
    }
    out.endObject();
    out.endObject();
}

void AnimatableProperty::fromJson(const QJsonObject& o, double baseDefault) {
    base = JsonFields::number(o, QLatin1String("base"), baseDefault);
    keyframed = JsonFields::boolean(o, QLatin1String("kf"), false);
    keys.clear();
    const QJsonObject keyObject = JsonFields::object(o, QLatin1String("keys"));
    for (auto it = keyObject.constBegin(); it != keyObject.constEnd(); ++it) {
        const double t = keyTime(it.key());
        const QJsonValue v = it.value();
        const double value = v.isDouble() ? v.toDouble() : 0.0;
        if (std::isfinite(t) && std::isfinite(value))
            keys.insert(t, value);
    }
}
