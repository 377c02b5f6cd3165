// The segment sweep: a table of frequency segments edited through its controller.
#pragma once

#include <dud/core/stimulus/istimulus.h>
#include <dud/core/stimulus/segmentdata.h>

#include <optional>
#include <span>
#include <vector>

namespace dud::runners {
class TaskQueue;
}
namespace dud::objkit {
class UndoManager;
}

namespace dud::core {

class SegmentController;
class SegmentStimulusView;
class SegmentTableModel;

class SegmentStimulus : public IStimulus
{
    Q_OBJECT
    Q_MOC_INCLUDE(<dud / core / stimulus / segmentstimulusview.h>)
    Q_MOC_INCLUDE(<dud / core / stimulus / segmenttablemodel.h>)
    Q_PROPERTY(dud::core::SegmentTableModel* segments READ segments CONSTANT)
    Q_PROPERTY(dud::core::SegmentStimulusView* view READ view CONSTANT)

public:
    SegmentStimulus(const devices::DeviceConstraints& constraints, runners::TaskQueue* taskQueue,
                    objkit::UndoManager* undoManager);
    ~SegmentStimulus() override;

    SegmentController* controller() const { return m_controller; }
    SegmentStimulusView* view() const { return m_view; }
    SegmentTableModel* segments() const { return m_segments; }

    Type type() const override { return Type::Segment; }
    std::unique_ptr<vna::IAbscissa> makeAbscissa() const override;
    void save(QSettings& settings) override;
    void recall(QSettings& settings) override;
    std::unique_ptr<sdk::IStimulus> toSdkStimulus() const override;
    std::optional<PowerConfiguration> powerConfiguration() const override;
    std::unique_ptr<StimulusFrequencyPoints> makeFrequencyPoints() const override;
    Seconds approximateSweepTime() const override;
    void updateConstraints(const devices::DeviceConstraints& constraints) override;
    qint64 sweepPointsCount() const override;

    // Up to this many rows a state holds the table as the settings array "segments", an entry of
    // six keys a row, which any reader of the state follows and which reads and writes within a
    // blink at this length. A longer table, where a key a value made a state file of millions of
    // keys and a start of minutes, goes into two keys: "segment_rows" holds the count and
    // "segment_table" the rows packed as text. Both forms are read.
    static constexpr qsizetype listedRowsLimit = 4096;
    // Unpacking gives nothing when the text does not hold exactly that many rows.
    static QString packRows(std::span<const SegmentData> rows);
    static std::optional<std::vector<SegmentData>> unpackRows(const QString& text, qlonglong count);

protected:
    void growthCheckChanged() override;

private:
    SegmentController* m_controller;
    SegmentStimulusView* m_view;
    SegmentTableModel* m_segments;
};

} // namespace dud::core
