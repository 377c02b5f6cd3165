// The two stages that turn the phase of a trace's complex values in place: a constant phase
// offset, and an electrical delay (a phase proportional to frequency) given as a time or as a
// length of coaxial line or waveguide.
#pragma once

#include <dud/core/collections/traceformat.h>
#include <dud/core/stages/tracestage.h>

#include <atomic>

namespace dud::core {

class ElectricalDelayProcessor
{
public:
    ElectricalDelayProcessor(double delay, trace::ElectricalDelayMedia media, double wgCutoff)
        : m_delay(delay), m_media(media), m_wgCutoff(wgCutoff)
    {}
    void setTraceData(const std::weak_ptr<TraceStageData>& data) { m_traceData = data; }
    void setDelay(double delay) { m_delay = delay; }
    void setMedia(trace::ElectricalDelayMedia media) { m_media = media; }
    void setWGCutoff(double cutoff) { m_wgCutoff = cutoff; }
    // Multiplies the segment's values (up to the abscissa's last point) by the delay's phase.
    void update(const utils::Segment& segment);

private:
    std::weak_ptr<TraceStageData> m_traceData;
    double m_delay;
    trace::ElectricalDelayMedia m_media;
    double m_wgCutoff;
};

class PhaseOffsetProcessor
{
public:
    explicit PhaseOffsetProcessor(double phaseOffset) : m_phaseOffset(phaseOffset) {}
    void setTraceData(const std::weak_ptr<TraceStageData>& data) { m_traceData = data; }
    void setPhaseOffset(double degrees) { m_phaseOffset = degrees; }
    void update(const utils::Segment& segment);
    // The whole buffer, when it holds as many values as its abscissa has points.
    void update();

private:
    std::weak_ptr<TraceStageData> m_traceData;
    double m_phaseOffset;
};

class TraceDataElectricalDelayStage : public DirectDataModifierStage
{
    Q_OBJECT

public:
    TraceDataElectricalDelayStage();

    double electricalDelay() const { return m_delay.load(); }
    double electricalDelayDistance() const { return m_distance.load(); }
    trace::ElectricalDelayMedia electricalDelayMedia() const { return m_media.load(); }
    double electricalDelayVelocityFactor() const { return m_velocityFactor.load(); }
    double electricalDelayWGCutoff() const { return m_wgCutoff.load(); }
    // The cutoff's upper limit: the width of the bound buffer's abscissa (0 before).
    double wgCutoffLimit() const { return m_wgCutoffLimit.load(); }

    QFuture<void> requestSetElectricalDelay(double delay);
    QFuture<void> requestSetElectricalDelayDistance(double distance);
    QFuture<void> requestSetElectricalDelayMedia(trace::ElectricalDelayMedia media);
    QFuture<void> requestSetElectricalDelayVelocityFactor(double factor);
    QFuture<void> requestSetElectricalDelayWGCutoff(double cutoff);

    void copyTraceStageSettings(const TraceStage& other) override;
    void save(QSettings& settings) const override;
    void recall(QSettings& settings) override;

signals:
    void electricalDelayChanged();
    void electricalDelayDistanceChanged();
    void electricalDelayMediaChanged();
    void electricalDelayVelocityFactorChanged();
    void electricalDelayWGCutoffChanged();

private:
    void chainImpl(utils::Segment& segment) override;
    void setDelay(double delay);
    void setDistance(double distance);
    void setMedia(trace::ElectricalDelayMedia media);
    void setVelocityFactor(double factor);
    void setWGCutoff(double cutoff);
    void onStageDataChanged();

    std::atomic<double> m_delay{0.0};
    std::atomic<double> m_distance{0.0};
    std::atomic<trace::ElectricalDelayMedia> m_media{trace::ElectricalDelayMedia::Coaxial};
    std::atomic<double> m_velocityFactor{1.0};
    std::atomic<double> m_wgCutoff{0.0};
    std::atomic<double> m_wgCutoffLimit{0.0};
    ElectricalDelayProcessor m_processor{0.0, trace::ElectricalDelayMedia::Coaxial, 0.0};
};

class TraceDataPhaseOffsetStage : public DirectDataModifierStage
{
    Q_OBJECT

public:
    TraceDataPhaseOffsetStage();

    double phaseOffset() const { return m_phaseOffset.load(); }
    QFuture<void> requestSetPhaseOffset(double degrees);

    void copyTraceStageSettings(const TraceStage& other) override;
    void save(QSettings& settings) const override;
    void recall(QSettings& settings) override;

signals:
    void phaseOffsetChanged();

private:
    void chainImpl(utils::Segment& segment) override;
    void setPhaseOffset(double degrees);

    std::atomic<double> m_phaseOffset{0.0};
    PhaseOffsetProcessor m_processor{0.0};
};

} // namespace dud::core
