// What the power and receiver calibration steps and controllers share about one measurement: the
// step runs one sweep through the channel's calibration measurer and takes its data; the
// controller waits for the step, keeps the data, and releases the step whatever the outcome.
#pragma once

#include <dud/core/calibrationworkflow/calibrationmeasurer.h>
#include <dud/core/calibrationworkflow/standardmeasure.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channels/stimuluskeeper.h>

#include <QFuture>
#include <QPointer>

#include <functional>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

namespace dud::core::measuredstep {

// Requests the sweep of the parameters and returns a future that ends as the run ends: after
// takeData(measurer) with a value, with the run's failure (or takeData's), or cancelled; the
// measurer is cancelled on a failure or a cancellation. Afterwards the step emits measuredChanged
// and inProgressChanged. Dropped (and so cancelled) when the step goes first.
QFuture<void> run(IStandardMeasureStep* step, CalibrationMeasurer* measurer,
                  std::span<const MeasureParameter> parameters,
                  std::function<void(CalibrationMeasurer*)> takeData);

struct Hooks
{
    // Keeps the finished step's data; may throw, which fails the returned future.
    std::function<void()> store;
    // Cancels the channel's measurer, when the channel still has one.
    std::function<void()> cancelMeasurer;
    // Finalizes and releases the step; runs last in every case.
    std::function<void()> release;
};

// Continues a step's measurement on the controller's thread. The returned future finishes once
// the data is stored, ends with the step's failure or cancelled otherwise; cancelling it cancels
// the step and the measurer.
QFuture<void> follow(QObject* controller, const QFuture<void>& measured, QPointer<IStandardMeasureStep> step,
                     Hooks hooks);

// What a controller keeps per channel: its data and the channel's calibration measurer (raw data
// domain). A record ends when the channel's sweep points change, when the channel goes, or when
// the owner drops it; ending it cancels the measurer.
template <class Data> class ChannelRecords
{
public:
    struct Record
    {
        Data data;
        std::unique_ptr<CalibrationMeasurer> measurer;
        QMetaObject::Connection stimulusLink;
        QMetaObject::Connection destroyedLink;
    };

    ChannelRecords(QObject* owner, TriggerControl* triggerControl)
        : m_owner(owner), m_triggerControl(triggerControl)
    {}
    ~ChannelRecords() { dropAll(); }

    Record* find(const Channel* key) const
    {
        const auto it = m_records.find(key);
        return it == m_records.end() ? nullptr : it->second.get();
    }

    // The channel's record, made on first use.
    Record& get(Channel* channel)
    {
        auto& slot = m_records[channel];
        if (slot)
            return *slot;
        slot = std::make_unique<Record>();
        slot->measurer = std::make_unique<CalibrationMeasurer>(m_triggerControl, channel,
                                                               CalibrationMeasurer::DataDomain::Raw);
        slot->stimulusLink =
            QObject::connect(channel->stimulusKeeper(), &StimulusKeeper::configurationChanged, m_owner,
                             [this, channel](IStimulus::ConfigurationChange change) {
                                 if (change == IStimulus::Abscissa)
                                     drop(channel);
                             });
        // A channel made later at the same address never meets this record.
        slot->destroyedLink =
            QObject::connect(channel, &QObject::destroyed, m_owner, [this, channel] { drop(channel); });
        return *slot;
    }

    void drop(const Channel* key)
    {
        const auto it = m_records.find(key);
        if (it == m_records.end())
            return;
        std::unique_ptr<Record> record = std::move(it->second);
        m_records.erase(it);
        QObject::disconnect(record->stimulusLink);
        QObject::disconnect(record->destroyedLink);
        record->measurer->cancel();
    }

    void dropAll()
    {
        std::vector<const Channel*> keys;
        for (const auto& [key, record] : m_records)
            keys.push_back(key);
        for (const Channel* key : keys)
            drop(key);
    }

    // Cancels the channel's measurer, when the channel still has a record.
    void cancelMeasurer(const Channel* key) const
    {
        if (Record* record = find(key))
            record->measurer->cancel();
    }

private:
    QObject* m_owner;
    TriggerControl* m_triggerControl;
    std::unordered_map<const Channel*, std::unique_ptr<Record>> m_records;
};

} // namespace dud::core::measuredstep
