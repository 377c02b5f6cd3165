// Helpers of the measurement pipeline's tests and benchmark (core/channels, core/stages,
// bench/channels): waits on the event loop, port pairs, linear frequency points, a recording
// subscriber and a corrector built from the simulation's known error terms.
#pragma once

#include <dud/core/calibration/correctors.h>
#include <dud/core/channels/abscissasearch.h>
#include <dud/core/channels/measurementdatastorage.h>
#include <dud/devices/sim/signalmodel.h>
#include <dud/utils/futures.h>

#include "event_wait.h"

#include <QCoreApplication>

#include <functional>
#include <string>
#include <vector>

namespace dud::test {

inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000)
{
    return runEventsUntil(condition, timeoutMs);
}

template <class T> bool waitFinished(const QFuture<T>& future, int timeoutMs = 10000)
{
    return waitFor([&] { return future.isFinished(); }, timeoutMs);
}

// Records every notification it receives, tagged with a name, into a shared log.
class Recorder : public core::IPostProcessing
{
public:
    Recorder(std::string name, std::vector<std::string>* log) : m_name(std::move(name)), m_log(log) {}
    QFuture<void> onBeginUpdateAbscissa() override { return note("begin"); }
    QFuture<void> onEndUpdateAbscissa() override { return note("end"); }
    QFuture<void> onDataChanged(utils::Segment segment) override
    {
        ++dataChanges;
        lastSegment = segment;
        return note("data");
    }
    QFuture<void> onDataConfigurationChanged() override
    {
        ++configurationChanges;
        return note("configuration");
    }
    int dataChanges = 0;
    int configurationChanges = 0;
    utils::Segment lastSegment;

private:
    QFuture<void> note(const char* what)
    {
        if (m_log)
            m_log->push_back(m_name + ":" + what);
        return utils::readyFuture();
    }
    std::string m_name;
    std::vector<std::string>* m_log;
};

inline vna::ScanPorts sp(int testPort, int activePort)
{
    return vna::ScanPorts{testPort, activePort};
}

inline std::vector<double> linearPoints(int n, double start, double stop)
{
    std::vector<double> points(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        points[static_cast<std::size_t>(i)] = n == 1 ? start : start + (stop - start) * i / (n - 1);
    return points;
}

// The full two-port terms of ports 0 and 1 from the simulation's error boxes, with the receiver
// gains folded in as the raw ratios T/R carry them.
inline vna::ErrorTerms simTwoPortTerms(const devices::sim::SignalModel& model,
                                       const std::vector<double>& frequencies)
{
    const int n = static_cast<int>(frequencies.size());
    vna::ErrorTerms terms(2, n);
    for (int s = 0; s < 2; ++s) {
        vna::ErrorTerms::TermList ed(n), es(n), er(n);
        for (int i = 0; i < n; ++i) {
            const double f = frequencies[static_cast<std::size_t>(i)];
            const auto t = model.twelveTerms(s, s, f);
            const auto box = model.errorBox(s, f);
            const auto k = box.testGain / box.referenceGain;
            ed[i] = t.directivity * k;
            es[i] = t.sourceMatch;
            er[i] = t.reflectionTracking * k;
        }
        terms.setEdTerm(s, ed);
        terms.setEsTerm(s, es);
        terms.setErTerm(s, er);
        const int r = 1 - s;
        vna::ErrorTerms::TermList et(n), el(n);
        for (int i = 0; i < n; ++i) {
            const double f = frequencies[static_cast<std::size_t>(i)];
            const auto t = model.twelveTerms(r, s, f);
            const auto k = model.errorBox(r, f).testGain / model.errorBox(s, f).referenceGain;
            et[i] = t.transmissionTracking * k;
            el[i] = t.loadMatch;
        }
        terms.setEtTerm(r, s, et);
        terms.setElTerm(r, s, el);
    }
    return terms;
}

// A full two-port corrector of ports 0 and 1 over the given terms (no frequency points: it is
// never adapted).
inline std::shared_ptr<core::ICorrector> twoPortCorrector(vna::ErrorTerms terms)
{
    return std::make_shared<core::FullNPortCorrector>(nullptr, std::move(terms), std::vector<int>{0, 1});
}

} // namespace dud::test
