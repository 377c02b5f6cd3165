// Connector functions and an analyzer for port tests: an input that may refuse every change,
// outputs of every kind, and an analyzer whose connector set the test chooses.
#pragma once

#include <dud/devices/vnabase.h>
#include <dud/utils/futures.h>

#include <sdk/connectors.h>

#include <memory>
#include <vector>

namespace dud::core::test {

// Setters of the fakes do not call notify(), so a changed value reaches observers only when
// notify() is called with that function.
class FakeWatcher : public sdk::IConnectorFunction::IWatcher
{
public:
    void addObserver(IObserver* observer) override { observers.push_back(observer); }
    // Removes each equal entry, so an observer added twice is called twice per notification but
    // gone after one removal.
    void removeObserver(IObserver* observer) override { std::erase(observers, observer); }
    void notify(sdk::IConnectorFunction* function)
    {
        // An observer must not add or remove observers from inside functionChanged(), as that
        // would invalidate this loop over the vector.
        for (auto* o : observers)
            o->functionChanged(function);
    }
    std::vector<IObserver*> observers;
};

// The connector-function part shared by the fakes.
struct FakeFunctionState
{
    std::uint32_t index = 0;
    bool enabled = false;
    // A refused change is dropped silently, with no exception or return value, so the caller
    // learns of it only by reading the value back.
    bool refuse = false;
    // Shared ownership: watcher() hands out a further reference, so a holder can still remove its
    // observer after the function object is gone.
    std::shared_ptr<FakeWatcher> watcher = std::make_shared<FakeWatcher>();
};

// Implements the common connector-function overrides inside the class that expands it, and adds
// the public member state they work on. Type and IWatcher are looked up in that class, so it has
// to derive from an SDK function interface. Enabling and disabling both obey refuse.
#define DUD_FAKE_CONNECTOR_FUNCTION(TYPE)                                                                             \
    Type type() const override { return TYPE; }                                                                       \
    std::uint32_t connectorIndex() const override { return state.index; }                                            \
    bool enabled() const override { return state.enabled; }                                                           \
    void setEnabled(bool on) override                                                                                 \
    {                                                                                                                  \
        if (!state.refuse)                                                                                             \
            state.enabled = on;                                                                                        \
    }                                                                                                                  \
    std::shared_ptr<IWatcher> watcher() const override { return state.watcher; }                                       \
    FakeFunctionState state;

// With refuse set, the setters for enabled, event, polarity, position and delay all leave the old
// value in place. The test can flip state.refuse at any time, so a value may be accepted first and
// locked later.
class FakeTriggerIn : public sdk::ITriggerInFunction
{
public:
    explicit FakeTriggerIn(std::uint32_t index = 0) { state.index = index; }
    DUD_FAKE_CONNECTOR_FUNCTION(Type::TriggerIn)

    const sdk::DelayRange& delayRange() const override { return range; }
    Event event() const override { return m_event; }
    void setEvent(Event e) override
    {
        if (!state.refuse)
            m_event = e;
    }
    Polarity polarity() const override { return m_polarity; }
    void setPolarity(Polarity p) override
    {
        if (!state.refuse)
            m_polarity = p;
    }
    Position position() const override { return m_position; }
    void setPosition(Position p) override
    {
        if (!state.refuse)
            m_position = p;
    }
    double delay() const override { return m_delay; }
    // Stores the delay as given, without comparing it with range: 200 is kept although the range
    // ends at 100.
    void setDelay(double s) override
    {
        if (!state.refuse)
            m_delay = s;
    }

    // First and second are the lower and upper limit reported to callers. It is public, so a test
    // can choose other limits.
    sdk::DelayRange range{0.0, 100.0};
    Event m_event = Event::OnSweep;
    Polarity m_polarity = Polarity::NegativeEdge;
    Position m_position = Position::BeforeSampling;
    double m_delay = 0.0;
};

// Position and polarity of an output.
#define DUD_FAKE_TRIGGER_OUT                                                                                          \
    Polarity polarity() const override { return m_polarity; }                                                         \
    void setPolarity(Polarity p) override { m_polarity = p; }                                                         \
    Position position() const override { return m_position; }                                                         \
    void setPosition(Position p) override                                                                             \
    {                                                                                                                  \
        if (static_cast<int>(p) <= 6)                                                                                  \
            m_position = p;                                                                                            \
    }                                                                                                                  \
    Polarity m_polarity = Polarity::NegativeEdge;                                                                     \
    Position m_position = Position::EndOfScan;

// An output without delay. Here refuse affects only the enabled flag, while polarity is taken as
// given. A position is accepted up to the numeric value 6; setting 7 leaves the previous one, at
// first EndOfScan.
class FakePlainOut : public sdk::ITriggerOutFunction
{
public:
    explicit FakePlainOut(std::uint32_t index = 0) { state.index = index; }
    DUD_FAKE_CONNECTOR_FUNCTION(Type::TriggerOut)
    DUD_FAKE_TRIGGER_OUT
};

// Combines two SDK interfaces in one object. A single override in this class serves each base that
// declares the same virtual function, so both views of the object share one state.
class FakeImmediateDelayedOut : public sdk::ITriggerOutDelayedFunction, public sdk::ITriggerImmediateFunction
{
public:
    explicit FakeImmediateDelayedOut(std::uint32_t index = 0) { state.index = index; }
    // The reported type is TriggerImmediate, so code that looks at type() alone does not learn of
    // the delay interface; that takes a cast.
    DUD_FAKE_CONNECTOR_FUNCTION(Type::TriggerImmediate)
    DUD_FAKE_TRIGGER_OUT
    const sdk::DelayRange& delayRange() const override { return range; }
    double delay() const override { return m_width; }
    void setDelay(double seconds) override
    {
        // Both limits are allowed. With the default range 1e-3 is stored, while 2e-3 is ignored
        // and the width stays at 1e-5.
        if (seconds >= range.first && seconds <= range.second)
            m_width = seconds;
    }
    sdk::DelayRange range{1e-6, 1e-3};
    // The value behind delay() and setDelay(). The default lies inside the range, so the object
    // starts in a valid state.
    double m_width = 1e-5;
};

// Holds the functions by raw pointer and does not delete them, so the test must keep them alive as
// long as the connector is used.
class FakeConnector : public sdk::IConnector
{
public:
    FakeConnector(int index, std::vector<sdk::IConnectorFunction*> functions)
        : m_index(index), m_functions(std::move(functions))
    {
    }
    int index() const override { return m_index; }
    // The span looks into m_functions and is valid only while this connector exists.
    std::span<sdk::IConnectorFunction* const> functions() const override { return m_functions; }

private:
    int m_index;
    std::vector<sdk::IConnectorFunction*> m_functions;
};

// Keeps connectors in two parallel vectors. The interface returns a span of plain pointers, which
// a vector of unique_ptr cannot provide, so list mirrors owned in the same order.
class FakeConnectors : public sdk::IConnectors
{
public:
    void functionChanged(sdk::IConnectorFunction*) override {}
    // A later add() may reallocate list, so a span taken earlier must not be used after it.
    std::span<sdk::IConnector* const> connectors() const override { return list; }
    // Both request functions return empty spans: this set has no bytes to send to a device.
    std::span<const std::byte> pendingRequests() override { return {}; }
    std::span<const std::byte> triggerRequest() override { return {}; }
    void markAllChanged() override {}
    void setStopMeasureHandle(sdk::StopMeasureHandle*) override {}
    void resolveConflicts() override {}

    void add(std::vector<sdk::IConnectorFunction*> functions)
    {
        // The size is read before the new element goes in, so indexes count from 0: the first call
        // creates connector 0, the second connector 1.
        owned.push_back(std::make_unique<FakeConnector>(static_cast<int>(owned.size()), std::move(functions)));
        list.push_back(owned.back().get());
    }

    std::vector<std::unique_ptr<FakeConnector>> owned;
    std::vector<sdk::IConnector*> list;
};

// An analyzer that offers only the connector set it is given.
class FakeVna : public devices::VnaBase
{
public:
    // The connector set is borrowed and has to outlive the analyzer.
    explicit FakeVna(sdk::IConnectors* connectors) : m_connectors(connectors) {}
    QString modelName() const override { return QStringLiteral("fake"); }
    QString serialNumber() const override { return QStringLiteral("0"); }
    devices::InterfaceType interfaceType() const override { return devices::InterfaceType::Demo; }
    int hardwareRevision() const override { return 0; }
    // Connected from the start, so a test need not call connectDevice() or turn the event loop
    // first.
    ConnectionState connectionState() const override { return Connected; }
    void connectDevice() override {}
    void disconnectDevice() override {}
    devices::DeviceConstraints constraints() const override { return {}; }
    // There is no scanner and no plan factory, so this analyzer serves port tests but cannot carry
    // out a sweep.
    devices::IScanner* scanner() override { return nullptr; }
    devices::IMeasurePlanFactory* measurePlanFactory() override { return nullptr; }
    double temperature(int) const override { return 0.0; }
    bool rfOut() const override { return true; }
    // The requested state is ignored, and rfOut() goes on returning true.
    QFuture<void> requestSetRfOut(bool) override { return utils::readyFuture(); }
    std::vector<devices::FactoryCorrection> supportedFactoryCorrections() const override { return {}; }
    std::vector<devices::FactoryCorrection> loadedFactoryCorrections() const override { return {}; }
    sdk::IConnectors* connectors() const override { return m_connectors; }
    void* controlById(const char*) const override { return nullptr; }

private:
    sdk::IConnectors* m_connectors;
};

} // namespace dud::core::test
