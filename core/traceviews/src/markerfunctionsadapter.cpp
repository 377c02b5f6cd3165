/*
 * Turns a marker's position or reading into settings: the start, stop or centre of the current
 * stimulus, a trace's reference level, the reference marker's position, or a trace's electrical
 * delay. The band requests share one path, in which changeBand reads the band in use, lets the
 * caller's lambda alter it and sends it back. The electrical delay takes several asynchronous
 * requests, which thenRequest chains so that each starts after the one before has finished. One of
 * them goes through requestThenFreshData, because the marker's reading is of use only after the
 * trace has delivered new points.
 */
#include <dud/core/traceviews/markerfunctionsadapter.h>
#include <dud/core/markers/markerview.h>
#include <dud/core/stimulus/basefrequencystimulus.h>
#include <dud/core/stimulus/powerstimulus.h>
#include <dud/core/stimulus/stimulusband.h>
#include <dud/core/traces/itrace.h>
#include <dud/core/traces/tracedataoutput.h>
#include <dud/core/traces/tracescale.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/utils/futures.h>

#include <QPointer>
#include <QTimer>

#include <memory>

namespace dud::core {

namespace {

constexpr int DataWaitMs = 3000;

// Runs `step` once `future` has finished, on the context's thread; the result follows the
// future the step returns. A canceled future cancels the rest.
QFuture<void> thenRequest(const QFuture<void>& future, QObject* context, std::function<QFuture<void>()> step)
{
    // QPromise can only be moved, while the handlers below are copied, so they share one promise
    // through the pointer.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> result = promise->future();
    const auto forward = [promise, context](const QFuture<void>& next) {
        utils::onFinished(next, context, [promise](QFuture<void> finished) {
            if (finished.isCanceled())
                promise->future().cancel();
            promise->finish();
        });
    };
    utils::onFinished(future, context, [promise, step = std::move(step), forward](QFuture<void> finished) {
        if (finished.isCanceled()) {
            promise->future().cancel();
            promise->finish();
            return;
        }
        forward(step());
    });
    return result;
}

// Issues the request and finishes once it has completed and the output has delivered its last
// point since it was issued (the trace processed anew), at once for an output without points,
// and after a while at the latest, so that a trace that delivers nothing cannot hold the chain.
QFuture<void> requestThenFreshData(const IDataOutput* output, QObject* context,
                                   const std::function<QFuture<void>()>& request)
{
    if (output->data().isEmpty())
        return request();
    // The state is shared by three handlers: new points, the request's end and the timer. A normal
    // finish needs both flags, in either order, since points can arrive before or after the
    // request reports its end.
    struct State
    {
        QPromise<void> promise;
        bool completed = false;
        bool arrived = false;
    };
    auto state = std::make_shared<State>();
    state->promise.start();
    QFuture<void> result = state->promise.future();
    auto* waiter = new QObject(context);
    const auto finish = [state, waiter](bool canceled) {
        // More than one handler can get here, and the first one wins; a later call returns without
        // touching the promise.
        if (state->promise.future().isFinished())
            return;
        if (canceled)
            state->promise.future().cancel();
        state->promise.finish();
        waiter->deleteLater();
    };
    // Connected before request() is called, so that points delivered during that call are counted
    // as well.
    QObject::connect(output, &IDataOutput::dataReady, waiter,
                     [state, finish, output](int begin, dud::view<std::complex<double>> values) {
                         // Points may come in pieces, and only a piece that reaches the end
                         // counts. With 201 points, 50 values from index 100 end at 150 and are
                         // passed over, while 51 values from 150 reach 201.
                         if (begin + static_cast<qsizetype>(values.size()) < output->data().size())
                             return;
                         state->arrived = true;
                         if (state->completed)
                             finish(false);
                     });
    // Running out of time finishes without canceling, so the next step in the chain still runs.
    QTimer::singleShot(DataWaitMs, waiter, [finish] { finish(false); });
    utils::onFinished(request(), waiter, [state, finish](QFuture<void> done) {
        state->completed = true;
        if (done.isCanceled())
            finish(true);
        else if (state->arrived)
            finish(false);
    });
    return result;
}

} // namespace

MarkerFunctionsAdapter::MarkerFunctionsAdapter(StimulusSource currentStimulus, QObject* parent)
    : QObject(parent), m_currentStimulus(std::move(currentStimulus))
{}

bool MarkerFunctionsAdapter::canSetStartStopCenter() const
{
    IStimulus* stimulus = m_currentStimulus ? m_currentStimulus() : nullptr;
    return dynamic_cast<BaseFrequencyStimulus*>(stimulus) != nullptr ||
           dynamic_cast<PowerStimulus*>(stimulus) != nullptr;
}

QString MarkerFunctionsAdapter::valueRefusal(const MarkerView* marker, const TraceView* trace) const
{
    // An empty result means that nothing speaks against the reading. A missing marker or trace
    // gives the same, so callers check for null themselves.
    if (!marker || !trace)
        return {};
    return trace->unmeasuredReason();
}

QFuture<void> MarkerFunctionsAdapter::changeBand(const std::function<void(StimulusBand&)>& change)
{
    IStimulus* stimulus = m_currentStimulus ? m_currentStimulus() : nullptr;
    if (auto* frequency = dynamic_cast<BaseFrequencyStimulus*>(stimulus)) {
        StimulusBand band = frequency->frequencyBand();
        change(band);
        return frequency->requestSetFrequencyBand(band);
    }
    if (auto* power = dynamic_cast<PowerStimulus*>(stimulus)) {
        PowerStimulusController* controller = power->controller();
        // The device's power limits bound the band; its start and stop are the current range,
        // so that a new start keeps the stop (and a new centre the span).
        StimulusBand band(controller->constraints().powerRange());
        const utils::Range<double> current = controller->powerRange();
        // Set before change runs, which then works from the range in use. With a current range of
        // -20 to 0, a lambda that moves the start to -10 leads to a request for -10 to 0.
        band.start = current.min;
        band.stop = current.max;
        change(band);
        return controller->requestSetPowerRange({band.start, band.stop});
    }
    return utils::readyFuture();
}

QFuture<void> MarkerFunctionsAdapter::setStart(double value)
{
    return changeBand([value](StimulusBand& band) { band.setStart(value); });
}

QFuture<void> MarkerFunctionsAdapter::setStop(double value)
{
    return changeBand([value](StimulusBand& band) { band.setStop(value); });
}

QFuture<void> MarkerFunctionsAdapter::setCenter(double value)
{
    return changeBand([value](StimulusBand& band) { band.setCenter(value); });
}

QFuture<void> MarkerFunctionsAdapter::requestSetStartFromMarker(MarkerView* marker)
{
    return marker ? setStart(marker->absoluteAbscissaValue()) : utils::readyFuture();
}

QFuture<void> MarkerFunctionsAdapter::requestSetStopFromMarker(MarkerView* marker)
{
    return marker ? setStop(marker->absoluteAbscissaValue()) : utils::readyFuture();
}

QFuture<void> MarkerFunctionsAdapter::requestSetCenterFromMarker(MarkerView* marker)
{
    return marker ? setCenter(marker->absoluteAbscissaValue()) : utils::readyFuture();
}

bool MarkerFunctionsAdapter::setYReferenceLevelFromMarker(MarkerView* marker, TraceView* trace)
{
    if (!trace || !marker || !valueRefusal(marker, trace).isEmpty())
        return false;
    trace->scale()->setReference(marker->value().real());
    return true;
}

void MarkerFunctionsAdapter::setRefMarkerPosFromMarker(const MarkerView* sourceMarker, MarkerView* refMarker)
{
    if (!sourceMarker || !refMarker)
        return;
    refMarker->setAbsoluteAbscissaValue(sourceMarker->absoluteAbscissaValue());
}

QFuture<void> MarkerFunctionsAdapter::requestSetElectricalDelayFromMarker(MarkerView* marker,
                                                                          TraceView* trace)
{
    if (!trace || !marker)
        return utils::readyFuture();
    // A refused reading cancels, whereas a missing marker or trace above counts as nothing to do.
    if (!valueRefusal(marker, trace).isEmpty())
        return utils::canceledFuture();
    const trace::TraceFormat previous = trace->format();
    // The steps run later, when the trace view or the marker may be gone; the guarded pointers are
    // null then, and the step cancels what follows.
    QPointer<TraceView> view(trace);
    QPointer<MarkerView> source(marker);
    QFuture<void> groupDelay = trace->requestSetFormat(trace::TraceFormat::GroupDelay);
    QFuture<void> zero = thenRequest(groupDelay, this, [this, view] {
        if (!view)
            return utils::canceledFuture();
        // The marker reads the group delay once the trace has been processed without delay.
        return requestThenFreshData(view->output(), this,
                                    [view] { return view->dataTrace()->requestSetElectricalDelay(0.0); });
    });
    // This has to wait for the delay of zero: with an earlier delay still applied, the marker
    // would read the already compensated trace. A reading of 5e-9 then requests a delay of 5 ns.
    QFuture<void> delay = thenRequest(zero, this, [view, source] {
        if (!view || !source)
            return utils::canceledFuture();
        // In group-delay format the marker reads the group delay in seconds.
        return view->dataTrace()->requestSetElectricalDelay(source->value().real());
    });
    return thenRequest(delay, this, [view, previous] {
        return view ? view->requestSetFormat(previous) : utils::canceledFuture();
    });
}

} // namespace dud::core

#include <dud/core/traceviews/moc_markerfunctionsadapter.cpp>
