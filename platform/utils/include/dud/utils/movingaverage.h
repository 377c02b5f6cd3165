// Weighted moving average over a window of 2h + 1 points, truncated and renormalised at the
// ends of the data. weights[k + h] is the weight of the neighbour at offset k.
#pragma once

#include <QFuture>
#include <QList>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

namespace dud::utils {

namespace details {

// Smoothed points [first, last] of input written to out[first - offset ...].
template <class Container, class Out>
void weightedMovingAverageRange(const Container& input, std::span<const double> weights, int first, int last,
                                int offset, Out& out)
{
    const int n = static_cast<int>(input.size());
    const int h = static_cast<int>(weights.size() / 2);
    using Value = std::decay_t<decltype(input[0])>;
    for (int i = first; i <= last; ++i) {
        Value sum{};
        double weightSum = 0.0;
        const int kFirst = std::max(-h, -i);
        const int kLast = std::min(h, n - 1 - i);
        for (int k = kFirst; k <= kLast; ++k) {
            const double w = weights[static_cast<std::size_t>(k + h)];
            sum += w * input[i + k];
            weightSum += w;
        }
        out[i - offset] = weightSum != 0.0 ? Value(sum / weightSum) : input[i];
    }
}

inline bool checkedRange(int size, std::size_t weightCount, int from, int to)
{
    return size > 0 && weightCount % 2 == 1 && from >= 0 && to >= from && to < size;
}

} // namespace details

// The smoothed points from..to (inclusive) of input; empty when the range or the window
// (an odd number of weights) is not valid.
template <class Container>
Container weightedMovingAverage(const Container& input, std::span<const double> weights, int from, int to)
{
    Container result;
    if (!details::checkedRange(static_cast<int>(input.size()), weights.size(), from, to))
        return result;
    result.resize(to - from + 1);
    details::weightedMovingAverageRange(input, weights, from, to, from, result);
    return result;
}

// The same values, computed in QThread::idealThreadCount() chunks on the global thread pool;
// the calling thread waits for all of them.
template <class Container>
Container weightedMovingAverageConcurrent(const Container& input, std::span<const double> weights, int from, int to)
{
    Container result;
    if (!details::checkedRange(static_cast<int>(input.size()), weights.size(), from, to))
        return result;
    const int count = to - from + 1;
    result.resize(count);
    const int parts = std::max(1, QThread::idealThreadCount());
    const int chunk = (count + parts - 1) / parts;
    QList<QFuture<void>> futures;
    for (int first = from; first <= to; first += chunk) {
        const int last = std::min(to, first + chunk - 1);
        // Chunks write disjoint parts of the preallocated result.
        futures.append(QtConcurrent::run([&input, weights, first, last, from, &result] {
            details::weightedMovingAverageRange(input, weights, first, last, from, result);
        }));
    }
    for (auto& future : futures)
        future.waitForFinished();
    return result;
}

} // namespace dud::utils
