#pragma once

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

// Runs one piece of work over many bands of rows on threads kept for the
// whole process, the calling thread among them. Each thread takes the next
// band as soon as it is free, so a thread the system holds back (the machine
// may be busy) delays only the band it holds, and no thread is made per call.
class RowBandWorkers {
public:
    using Band = std::pair<int, int>; // first row, end row (excluded)
    using Work = std::function<void(std::size_t band, int firstRow, int endRow)>;

    // Returns once work has run for every band.
    static void run(const std::vector<Band>& bands, const Work& work);
    // Threads that work beside the caller.
    static int helperCount();
};
