/*
 * Sets or reads the start, stop, center or span of a channel's sweep, with the parameter fixed in
 * the handler object. A set applies the value to a copy of the current band and then looks at the
 * resulting span: a band shrunk to one frequency turns a linear or logarithmic sweep into
 * continuous wave, and a band opened from continuous wave becomes a linear sweep. Such a type
 * change is asynchronous, so the old settings are read before it and loaded into the new stimulus
 * afterwards.
 */
#include <dud/core/remote/stimulus_commands.h>

#include "stimulus_kinds.h"

#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/remote/core_commands_host.h>
#include <dud/core/remote/lookups.h>
#include <dud/core/remote/reply_formats.h>
#include <dud/core/stimulus/powerselector.h>
#include <dud/core/stimulus/stimulusband.h>
#include <dud/utils/futures.h>

#include <cmath>

namespace dud::core {

namespace {

using automation::AutomationError;

using BandSetter = void (StimulusBand::*)(double);
using BandGetter = double (StimulusBand::*)() const;

// Indexed by the numeric value of BandParameter, so the order of the setters must follow the
// values of that enum.
constexpr BandSetter setters[] = {&StimulusBand::setStart, &StimulusBand::setStop, &StimulusBand::setCenter,
                                  &StimulusBand::setSpan};

double bandValue(const StimulusBand& band, BandParameter parameter)
{
    switch (parameter) {
    case BandParameter::Start:
        return band.start;
    case BandParameter::Stop:
        return band.stop;
    case BandParameter::Center:
        return band.center();
    case BandParameter::Span:
        return band.span();
    }
    return 0.0;
}

// Without std::abs, each negative span would pass as zero too. Near 1e9 neighbouring doubles lie
// about 1.2e-7 apart, so the limit of 1e-12 accepts no more than equal edges there.
bool isZeroSpan(const StimulusBand& band)
{
    return std::abs(band.span()) <= 1e-12;
}

// The current stimulus is tested here but not returned, so callers can fetch it from the keeper
// again without a test of their own.
StimulusKeeper* keeperOf(CoreCommandsHost* plugin, int channel)
{
    StimulusKeeper* keeper = requireObject(channelFromSuffix(channel, plugin)->stimulusKeeper());
    requireObject(keeper->currentStimulus());
    return keeper;
}

} // namespace

QFuture<void> SetFrequencyStimulusCommandHandler::operator()(int channel, double value) const
{
    StimulusKeeper* keeper = keeperOf(m_plugin, channel);
    IStimulus* stimulus = keeper->currentStimulus();
    const BandSetter setter = setters[static_cast<int>(m_parameter)];
    switch (keeper->type()) {
    case IStimulus::Type::Linear:
    case IStimulus::Type::Logarithmic: {
        BaseFrequencyStimulus* frequency = requireObject(stimulus_kind::frequency(stimulus));
        // This is a local copy: the stimulus keeps its band until one of the requests below is
        // made.
        StimulusBand band = frequency->frequencyBand();
        (band.*setter)(value);
        // Setting the span to 0, for example, leaves a single frequency, which is handed on as a
        // continuous wave instead of a sweep with equal edges.
        if (isZeroSpan(band))
            return switchToCwStimulusWithFrequency(keeper, band.center());
        return frequency->requestSetFrequencyBand(band);
    }
    case IStimulus::Type::ContinuousWave: {
        ContinuousWaveStimulusController* controller = requireObject(stimulus_kind::cw(stimulus));
        StimulusBand band(controller->constraints().frequencyRange());
        // The single frequency is presented as a band with both edges on it, so that the same
        // setters apply. The stop is copied from band.start, which makes the edges equal whatever
        // value setStart stored.
        band.setStart(controller->frequency());
        band.setStop(band.start);
        (band.*setter)(value);
        // A span of 0 is what continuous wave already has. Without this exit the value 0 would
        // reach requestSetFrequency below as a frequency.
        if (m_parameter == BandParameter::Span && isZeroSpan(band))
            return utils::readyFuture();
        // Moving one edge away from the single frequency, or setting a span other than 0, opens a
        // band, which continuous wave cannot hold.
        if (!isZeroSpan(band))
            return switchToLinearStimulusWithBand(keeper, band);
        // Only start, stop or center get here, with both edges still equal, so the value itself is
        // the new frequency.
        return controller->requestSetFrequency(value);
    }
    default:
        // Sweep types without a case above end here. refuse() must not return, as no value would
        // follow for the function to give back.
        stimulus_kind::refuse();
    }
}

QFuture<void> SetFrequencyStimulusCommandHandler::switchToCwStimulusWithFrequency(StimulusKeeper* keeper,
                                                                                  double frequency)
{
    // Copied before the type change, because the continuation finds a different current stimulus.
    const BaseFrequencyStimulus::Snapshot old =
        requireObject(stimulus_kind::frequency(keeper->currentStimulus()))->snapshot();
    // Passing keeper as context makes Qt run the continuation in the keeper's thread and cancel it
    // if the keeper is destroyed first. The continuation returns a future of its own; unwrap()
    // flattens the two, so the caller's future finishes only after the snapshot has been loaded.
    return keeper->requestSetType(IStimulus::Type::ContinuousWave)
        .then(keeper,
              [keeper, old, frequency]() {
                  ContinuousWaveStimulusController* controller = stimulus_kind::cw(keeper->currentStimulus());
                  // The type is tested again because it may have changed between the request and
                  // this point. The exception reaches the caller through the returned future.
                  if (keeper->type() != IStimulus::Type::ContinuousWave || controller == nullptr)
                      throw AutomationError(remote_error::objectMissing);
                  ContinuousWaveStimulusController::Snapshot snapshot;
                  snapshot.pointCount = old.pointCount;
                  snapshot.frequency = frequency;
                  snapshot.power = old.power;
                  snapshot.ifbw = old.ifbw;
                  snapshot.delay = old.delay;
                  return controller->requestLoadSnapshot(snapshot);
              })
        .unwrap();
}

QFuture<void> SetFrequencyStimulusCommandHandler::switchToLinearStimulusWithBand(StimulusKeeper* keeper,
                                                                                 const StimulusBand& band)
{
    const ContinuousWaveStimulusController::Snapshot old =
        requireObject(stimulus_kind::cw(keeper->currentStimulus()))->snapshot();
    return keeper->requestSetType(IStimulus::Type::Linear)
        .then(keeper,
              [keeper, old, band]() {
                  BaseFrequencyStimulus* stimulus = stimulus_kind::frequency(keeper->currentStimulus());
                  if (keeper->type() != IStimulus::Type::Linear || stimulus == nullptr)
                      throw AutomationError(remote_error::objectMissing);
                  // The continuous wave snapshot supplies the overall power only. Port powers,
                  // port slopes, coupling and slope are read from the new stimulus itself and
                  // written back with the snapshot, so that loading it does not replace them with
                  // the defaults of a fresh Snapshot.
                  const PowerConfiguration ports = requireObject(stimulus->power())->snapshot();
                  BaseFrequencyStimulus::Snapshot snapshot;
                  snapshot.start = band.start;
                  snapshot.stop = band.stop;
                  snapshot.ifbw = old.ifbw;
                  snapshot.power = old.power;
                  snapshot.delay = old.delay;
                  snapshot.pointCount = old.pointCount;
                  snapshot.portPowers = ports.portPowers;
                  snapshot.portSlopes = ports.portSlopes;
                  snapshot.portCoupled = ports.portCoupled;
                  snapshot.slope = ports.slope;
                  snapshot.slopeEnabled = ports.slopeEnabled;
                  return stimulus->requestSetSnapshot(snapshot);
              })
        .unwrap();
}

QFuture<void> GetFrequencyStimulusCommandHandler::operator()(automation::IScpiClient* client,
                                                             int channel) const
{
    StimulusKeeper* keeper = keeperOf(m_plugin, channel);
    IStimulus* stimulus = keeper->currentStimulus();
    double value = 0.0;
    switch (keeper->type()) {
    case IStimulus::Type::Linear:
    case IStimulus::Type::Logarithmic:
        value = bandValue(requireObject(stimulus_kind::frequency(stimulus))->frequencyBand(), m_parameter);
        break;
    case IStimulus::Type::ContinuousWave:
        // Start, stop and center all read as the one frequency in continuous wave, and the span is
        // 0 without asking the controller.
        value = m_parameter == BandParameter::Span ? 0.0
                                                   : requireObject(stimulus_kind::cw(stimulus))->frequency();
        break;
    default:
        stimulus_kind::refuse();
    }
    client->reply(formatReal(value));
    return utils::readyFuture();
}

} // namespace dud::core
