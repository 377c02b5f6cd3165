// The data a measurement offers its readers, the interface of its subscribers, and the storage
// that keeps the subscribers per measure parameter and fans notifications out to them.
#pragma once

#include <dud/core/channels/measureparameter.h>
#include <dud/utils/guarded.h>
#include <dud/utils/segment.h>

#include <QFuture>
#include <QList>

#include <complex>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace dud::units {
enum class UnitType : int;
}
namespace dud::vna {
class IAbscissa;
}

namespace dud::core {

using ComplexList = QList<std::complex<double>>;
using DataGuard = utils::RGuard<const ComplexList, std::recursive_mutex>;

class IPostProcessing
{
public:
    virtual ~IPostProcessing() = default;
    virtual QFuture<void> onBeginUpdateAbscissa() = 0;
    virtual QFuture<void> onEndUpdateAbscissa() = 0;
    virtual QFuture<void> onDataChanged(utils::Segment segment) = 0;
    virtual QFuture<void> onDataConfigurationChanged() = 0;
    // onDataChanged for a storage that does not wait for the subscriber: no future need be made.
    virtual void dataChanged(utils::Segment segment) { onDataChanged(segment); }
};

template <class Key> class IDataSource
{
public:
    virtual ~IDataSource() = default;
    virtual units::UnitType unitType(const Key& key) const = 0;
    virtual std::shared_ptr<vna::IAbscissa> abscissa() const = 0;
    virtual DataGuard data(const Key& key) const = 0;
    virtual void lockData() const = 0;
    virtual void unlockData() const = 0;
};

template <class Key> class IDataStorage : public IDataSource<Key>
{
public:
    virtual bool canSubscribe(const Key& key, IPostProcessing* subscriber) const = 0;
    virtual void subscribe(const Key& key, IPostProcessing* subscriber) = 0;
    virtual void unsubscribe(IPostProcessing* subscriber) = 0;
};

class MeasurementDataStorage : public IDataStorage<MeasureParameter>
{
public:
    void subscribe(const MeasureParameter& parameter, IPostProcessing* subscriber) override;
    void unsubscribe(IPostProcessing* subscriber) override;

    // Why a subscriber's values are not measured: it subscribed since, or the abscissa changed (the
    // values are zeros on the new points).
    enum class DataReset : int
    {
        Subscribed = 0,
        AbscissaChanged = 1
    };
    // What a subscriber holds: `epoch` names its values since it last subscribed or the abscissa
    // last changed (a new number each time, 0 for none that subscribed), `measured` whether sweeps
    // have delivered every value of them since, on that abscissa. Before that whole sweep what it
    // holds are placeholders, not data, except `measuredPoints`: the points [0, measuredPoints)
    // sweeps have delivered since (those a first sweep has reached; the most an int holds once
    // measured). Any thread.
    struct DataState
    {
        quint64 epoch = 0;
        bool measured = false;
        DataReset reset = DataReset::Subscribed;
        int measuredPoints = 0;
    };
    DataState dataState(const IPostProcessing* subscriber) const;
    bool isMeasured(const IPostProcessing* subscriber) const { return dataState(subscriber).measured; }

    // Why the values of the parameters last started again: none was ever measured, the abscissa changed
    // (the values are zeros on the new points), or the measured port pairs were set up anew.
    enum class ValuesReset : int
    {
        NeverMeasured = 0,
        AbscissaChanged = 1,
        PairsChanged = 2
    };
    // What the storage holds of a parameter's values, whoever reads them: `measured` once sweeps have
    // delivered every value of it since they last started again (until then its values are
    // placeholders), `reset` why they did. Any thread.
    struct ValuesState
    {
        bool measured = false;
        ValuesReset reset = ValuesReset::NeverMeasured;
    };
    ValuesState valuesState(const MeasureParameter& parameter) const;
    // A number that changes whenever the values of the parameters start again: a reader that finds it
    // unchanged after copying values read them all of one set-up. Any thread.
    quint64 valuesGeneration() const;

protected:
    using SubscriberTable = std::unordered_map<MeasureParameter, std::vector<IPostProcessing*>>;

    virtual void subscribersCountChanged(const MeasureParameter& parameter, int oldCount, int newCount);

    std::span<IPostProcessing* const> subscribers(const MeasureParameter& parameter) const;
    std::vector<MeasureParameter> findKeysContainingSubscriber(const IPostProcessing* subscriber) const;
    const SubscriberTable& subscriberTable() const { return m_subscribers; }

    QFuture<void> notifyBeginUpdateAbscissa();
    QFuture<void> notifyAbscissaChanged();
    QFuture<void> notifyDataChanged(const MeasureParameter& parameter, utils::Segment segment);
    // The parameter's subscribers in their order, without waiting for them: sweep data on its way.
    void tellDataChanged(const MeasureParameter& parameter, utils::Segment segment);
    QFuture<void> notifyDataChanged(const dud::id& measureType, utils::Segment segment);
    QFuture<void> notifyDataConfigurationChanged();
    // The values of every parameter start again on the same abscissa: the measured pairs were set up anew
    // (their values are placeholders until swept).
    void forgetMeasuredValues();

private:
    // Records the points a sweep delivered to the parameter's subscribers; the runs of those not
    // yet whole start again when the abscissa changes.
    void markMeasured(const MeasureParameter& parameter, utils::Segment segment);
    // Every subscriber's and every parameter's values start again: the abscissa changed.
    void forgetAllMeasured();
    // The per-parameter account starts again, for `reason` when it held any values.
    void forgetValues(ValuesReset reason);
    void forgetMeasured(const IPostProcessing* subscriber, bool subscribed);

    SubscriberTable m_subscribers;
    mutable std::mutex m_measuredMutex;
    // The runs of points [begin, end) delivered per subscriber, sorted and joined, until they hold
    // every point of the abscissa; then the subscriber is measured for good.
    std::unordered_map<const IPostProcessing*, std::vector<std::pair<int, int>>> m_partlyMeasured;
    std::unordered_set<const IPostProcessing*> m_measured;
    // The epoch of each subscriber's values and why they last started again.
    std::unordered_map<const IPostProcessing*, std::pair<quint64, DataReset>> m_epochs;
    quint64 m_lastEpoch = 0;
    // The same account per parameter, of every value a sweep delivered, subscribed to or not.
    std::unordered_map<MeasureParameter, std::vector<std::pair<int, int>>> m_partlyMeasuredValues;
    std::unordered_set<MeasureParameter> m_measuredValues;
    ValuesReset m_valuesReset = ValuesReset::NeverMeasured;
    quint64 m_valuesGeneration = 0;
};

} // namespace dud::core
