// What an emulated analyzer of the multiport families (Ravuvi, Pelvar, ZE3146 and UX) reads with its factory
// correction on, worked out from the bench's simulation alone: its receivers read the waves through its own
// error boxes (the bench's couplers with short cables); its correction takes each port's reflection by itself
// (tracking, directivity, source match) and divides each transmission by its tracking, so that the
// transmission keeps the other ports' load match and nothing else.
#pragma once

#include <dud/devices/sim/signalmodel.h>

#include <complex>
#include <vector>

namespace dud::test {

inline std::complex<double> multiportFactoryReading(const devices::sim::SignalModel& model, int receiver,
                                                    int source, double frequency)
{
    namespace sim = devices::sim;
    std::vector<sim::ErrorBox> boxes;
    model.errorBoxes(frequency, boxes, sim::Cables::Short);
    sim::SMatrix network;
    model.connectedNetwork(frequency, network);
    sim::SignalModel::Waves waves;
    std::vector<std::complex<double>> scratch;
    model.solve(source, boxes, network, waves, scratch);
    const auto r = static_cast<std::size_t>(receiver);
    const auto s = static_cast<std::size_t>(source);
    const std::complex<double> raw = boxes[r].testGain * waves.b0[r] / (boxes[s].referenceGain * waves.a0[s]);
    const sim::TwelveTerms terms = model.receiverTerms(receiver, source, frequency, sim::Cables::Short);
    if (receiver != source)
        return raw / terms.transmissionTracking;
    const std::complex<double> m = raw - terms.directivity;
    return m / (terms.reflectionTracking + terms.sourceMatch * m);
}

} // namespace dud::test
