// The parameter conversion stage: an S-parameter shown as the impedance or admittance it implies
// in reflection, series or shunt transmission, as its inverse or as its complex conjugate.
#pragma once

#include <dud/core/collections/traceformat.h>
#include <dud/core/stages/tracestage.h>

#include <atomic>
#include <span>

namespace dud::core {

class TraceImpedances;

class ConversionProcessorBase
{
public:
    // What a conversion depends on, as bits of `dependsOn`.
    enum Dependency
    {
        TestImpedance = 2,
        ActiveImpedance = 4,
        Data = 8
    };

    ConversionProcessorBase(std::weak_ptr<TraceStageData> stageData, const TraceImpedances* impedances)
        : m_impedances(impedances), m_stageData(std::move(stageData))
    {}
    virtual ~ConversionProcessorBase() = default;
    // True when any of the bits of `flags` applies.
    virtual bool dependsOn(int flags) const = 0;
    virtual void convert(std::span<std::complex<double>> values) const = 0;

    void setStageData(std::weak_ptr<TraceStageData> stageData) { m_stageData = std::move(stageData); }
    // Converts the segment's values in place, within the buffer.
    void process(const utils::Segment& segment);

protected:
    const TraceImpedances* m_impedances;

private:
    std::weak_ptr<TraceStageData> m_stageData;
};

// The processor of `type`; null for a value outside the enumeration.
std::unique_ptr<ConversionProcessorBase> makeConversionProcessor(trace::SParameterConversionTypes type,
                                                                 std::weak_ptr<TraceStageData> stageData,
                                                                 const TraceImpedances* impedances);

class ConversionStage : public DirectDataModifierStage
{
    Q_OBJECT

public:
    // `impedances` must outlive the stage.
    explicit ConversionStage(const TraceImpedances* impedances);
    ~ConversionStage() override;

    bool isEnabled() const { return m_enabled.load(); }
    trace::SParameterConversionTypes type() const
    {
        return static_cast<trace::SParameterConversionTypes>(m_type.load());
    }
    void setEnabled(bool enabled);
    // A value outside the enumeration is ignored: the stage keeps its type and processor.
    void setType(trace::SParameterConversionTypes type);
    QFuture<void> requestSetEnabled(bool enabled);
    QFuture<void> requestSetType(trace::SParameterConversionTypes type);

    void copyTraceStageSettings(const TraceStage& other) override;
    void save(QSettings& settings) const override;
    void recall(QSettings& settings) override;

signals:
    void typeChanged();
    void isEnabledChanged();
    // The values depend on an impedance that changed: the trace reprocesses from this stage.
    void requestRecalculate();

private:
    void chainImpl(utils::Segment& segment) override;
    void onImpedanceChanged(int dependency);

    std::atomic<bool> m_enabled{false};
    std::atomic<int> m_type{0};
    const TraceImpedances* m_impedances;
    std::unique_ptr<ConversionProcessorBase> m_processor;
};

} // namespace dud::core
