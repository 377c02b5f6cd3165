// The segment table of a segment sweep: ordered rows kept inside the analyzer's limits, the
// sharing switches, snapshots and queued editing.
#pragma once

#include <dud/core/stimulus/istimulus.h>
#include <dud/core/stimulus/powerconfiguration.h>
#include <dud/core/stimulus/powervalidator.h>
#include <dud/core/stimulus/segmentdata.h>
#include <dud/devices/deviceconstraints.h>

#include <QFuture>
#include <QObject>

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace dud::runners {
class TaskQueue;
}

namespace dud::core {

class PowerSelector;

// Why a change of the segment table was not made; a request's future fails with it. `OverBudget`:
// with it the sweeps of all channels would take more memory than they may together; `NoMemory`:
// inside the budget, its memory is not there now; `TooManyPoints`: more points than the analyzer
// sweeps. what() says it in words.
class SegmentTableRefusal : public std::runtime_error
{
public:
    enum class Reason
    {
        OverBudget,
        NoMemory,
        TooManyPoints
    };
    SegmentTableRefusal(Reason reason, const std::string& why) : std::runtime_error(why), m_reason(reason) {}
    Reason reason() const { return m_reason; }

private:
    Reason m_reason;
};

class SegmentController : public QObject
{
    Q_OBJECT

public:
    struct Snapshot
    {
        bool powerSharingEnabled = false;
        bool ifbwSharingEnabled = false;
        bool delaySharingEnabled = false;
        std::optional<double> sharedPower;
        std::optional<double> sharedIfbw;
        std::optional<Seconds> sharedDelay;
        PowerConfiguration powerConfiguration;
        std::vector<SegmentData> segments;
    };

    struct ApplicableResult
    {
        int totalPointsCount = 0;
        std::vector<SegmentData> segments;
    };

    enum ChangeFlags
    {
        NoChanges = 0,
        FrequencyRange = 1,
        PointsCount = 2,
        Ifbw = 4,
        Power = 8,
        Delay = 16
    };

    struct MiddleSplitTag
    {
    };
    static constexpr MiddleSplitTag MiddleSplit{};
    using SplitPosition = std::variant<double, MiddleSplitTag>;

    SegmentController(const devices::DeviceConstraints& constraints, runners::TaskQueue* taskQueue);
    ~SegmentController() override;

    std::span<const SegmentData> segments() const { return m_segments; }
    std::size_t segmentsCount() const { return m_segments.size(); }
    std::optional<SegmentData> segment(int row) const;
    int totalPointsCount() const { return m_totalPointsCount; }
    int availablePointsCount() const;
    bool isAddingAvailable() const { return availablePointsCount() > 0; }
    int minimalPointsCount() const { return m_segments.size() < 2 ? 2 : 1; }
    QList<double> availableIfbwValues() const { return m_constraints.ifbwValues(); }
    const devices::DeviceConstraints& constraints() const { return m_constraints; }
    PowerSelector* power() const { return m_power; }
    bool isPowerSharingEnabled() const { return m_powerSharingEnabled; }
    bool isIfbwSharingEnabled() const { return m_ifbwSharingEnabled; }
    bool isDelaySharingEnabled() const { return m_delaySharingEnabled; }
    double sharedIfbw() const { return m_sharedIfbw; }
    Seconds sharedDelay() const { return m_sharedDelay; }
    double sharedPower() const;
    Seconds approximateSweepTime() const;
    Snapshot createSnapshot() const;
    // The snapshot without its rows (segments() holds them): a save packs a long table straight
    // from the rows instead of a copy of them.
    Snapshot createSettingsSnapshot() const;
    void updateConstraints(const devices::DeviceConstraints& constraints);

    // A change that gives the table more points passes the growth check first; a refused one
    // changes nothing and its future fails with a SegmentTableRefusal. A table loaded whole is
    // weighed when it is asked for, and its points stay held until the task takes it, so that what
    // is weighed meanwhile (another client's table, the window's edits) counts them; an edit of
    // rows is weighed in the task that makes it.
    void setGrowthCheck(SweepGrowthCheck check) { m_growthCheck = std::move(check); }
    QFuture<void> requestUpdateSegment(int row, SegmentData data);
    QFuture<void> requestAddSegmentsAfter(std::vector<int> rows);
    QFuture<void> requestRemoveSegments(std::vector<int> rows);
    QFuture<void> requestSplitSegments(std::vector<int> rows);
    QFuture<void> requestSplitSegment(int row, double frequency);
    QFuture<void> requestAssignSegments(std::vector<SegmentData> segments);
    QFuture<void> requestLoadSnapshot(Snapshot snapshot);
    QFuture<void> requestSetPowerSharingEnabled(bool enabled);
    QFuture<void> requestSetIfbwSharingEnabled(bool enabled);
    QFuture<void> requestSetDelaySharingEnabled(bool enabled);
    QFuture<void> requestSetSharedIfbw(double ifbw);
    QFuture<void> requestSetSharedDelay(Seconds delay);
    QFuture<void> requestSetSharedPower(double power);

    // Allowed (low, high) frequencies of row i between its neighbours; empty for a bad index.
    static std::optional<utils::Range<double>>
    allowedFrequencyRange(std::span<const SegmentData> rows, int row,
                          const devices::DeviceConstraints& constraints);

signals:
    void configurationChanged(dud::core::IStimulus::ConfigurationChange change);
    void segmentUpdated(int row);
    void segmentAdded(int row);
    void segmentAboutToBeRemoved(int row);
    void segmentRemoved(int row);
    void segmentsSetReset();
    void constraintsChanged();
    void powerSharingEnabledChanged();
    void sharedPowerChanged();
    void ifbwSharingEnabledChanged();
    void sharedIfbwChanged();
    void delaySharingEnabledChanged();
    void sharedDelayChanged();

private:
    QFuture<void> enqueue(std::function<void()> work);
    SegmentData defaultSegment() const;
    SegmentData at(int row) const { return m_segments[static_cast<std::size_t>(row)]; }
    bool isValidRow(int row) const { return row >= 0 && static_cast<std::size_t>(row) < m_segments.size(); }
    static void clampFrequency(SegmentData& data, const utils::Range<double>& limits);
    int clampPointsCount(int value, int current) const;
    // The check of a table of `total` points; throws the refusal when it does not pass.
    SweepAdmission admitTotal(qint64 total) const;
    // The points a table has once its rows are brought inside the analyzer's limits.
    qint64 applicableTotal(std::span<const SegmentData> rows) const;
    double clampIfbw(double value) const;
    double clampPower(double value) const;
    double clampDelay(double value) const;
    int commitChanges(int row, const SegmentData& data);
    void insertSegment(int row, const SegmentData& data);
    void removeAt(int row);
    void addSegmentAfter(int row);
    void splitSegment(int row, SplitPosition where);
    std::vector<int> operableIndices(std::vector<int> rows) const;
    std::optional<ApplicableResult> makeApplicable(std::vector<SegmentData> rows) const;
    // Takes the snapshot; throws a SegmentTableRefusal (and changes nothing) when its rows cannot
    // be taken.
    void loadSnapshotImpl(Snapshot snapshot);

    devices::DeviceConstraints m_constraints;
    runners::TaskQueue* m_taskQueue;
    std::vector<SegmentData> m_segments;
    int m_totalPointsCount = 0;
    bool m_powerSharingEnabled = false;
    PowerSelector* m_power;
    bool m_ifbwSharingEnabled = false;
    double m_sharedIfbw;
    bool m_delaySharingEnabled = false;
    Seconds m_sharedDelay{0.0};
    PowerValidator m_powerValidator;
    SweepGrowthCheck m_growthCheck;
};

} // namespace dud::core
