#pragma once

#include "support/TestSupport.h"

#include <QObject>

#include <tuple>
#include <type_traits>
#include <vector>

// Records a worker's signals the way the editor receives them: through a
// queued connection to an object of the GUI thread, so each argument must
// cross threads by copy.
template <typename Sender, typename... Args> class SignalRecorder {
public:
    SignalRecorder(Sender* sender, void (Sender::*signal)(Args...)) {
        QObject::connect(
            sender, signal, &m_receiver, [this](Args... args) { calls.emplace_back(args...); },
            Qt::QueuedConnection);
    }

    bool waitForCount(size_t count, int timeoutMs = 10000) {
        return TestSupport::waitFor([&] { return calls.size() >= count; }, timeoutMs);
    }

    std::vector<std::tuple<std::decay_t<Args>...>> calls;

private:
    QObject m_receiver;
};
