// Smoothing: every point replaced by a raised-cosine weighted average of its neighbours, over an
// aperture given in percent of the number of points.
#pragma once

#include <dud/core/stages/tracestage.h>

#include <atomic>

namespace dud::core {

class SmoothingStageProcessor
{
public:
    explicit SmoothingStageProcessor(unsigned char aperture = 0) : m_aperture(aperture) {}

    void setInputData(const std::weak_ptr<TraceStageData>& data);
    void setOutputData(const std::weak_ptr<TraceStageData>& data);
    const std::weak_ptr<TraceStageData>& inputData() const { return m_input; }
    const std::weak_ptr<TraceStageData>& outputData() const { return m_output; }
    void setAperture(double aperture);
    // Half width of the averaging window in points.
    int windowSize() const { return m_windowSize; }

    // Smooths the points of `segment` that its arrival completes; the segment becomes the range
    // written, or invalid while too few points have arrived.
    void update(utils::Segment& segment);
    void update();

private:
    void computeWindowSize();
    bool isEnoughInputDataPoints(const utils::Segment& segment) const;

    std::weak_ptr<TraceStageData> m_input;
    std::weak_ptr<TraceStageData> m_output;
    double m_aperture;
    int m_windowSize = 0;
    int m_windowPoints = 0;
};

// The weights 1 + cos(πk / (h + 1)) for k = -h … h.
std::vector<double> smoothingWeights(int halfWidth);
// The half width h of the averaging window over `points` points at `aperture` percent.
int smoothingHalfWidth(int points, double aperture);

class TraceDataSmoothingStage : public ImmutableInputStage
{
    Q_OBJECT

public:
    TraceDataSmoothingStage();
    ~TraceDataSmoothingStage() override;

    bool smoothingModeEnabled() const { return m_enabled.load(); }
    double smoothingAperture() const { return m_aperture.load(); }
    void setSmoothingModeEnabled(bool enabled);
    // Limited to 0 … 20 percent, two decimals.
    void setSmoothingAperture(double aperture);
    QFuture<void> requestSetSmoothingModeEnabled(bool enabled);
    QFuture<void> requestSetSmoothingAperture(double aperture);
    // Of a sweep of `points` points that has arrived up to some point, how many points before it
    // still wait for later points to be smoothed: the window's half width while smoothing, else
    // none. Any thread.
    int pointsAwaitingNeighbours(int points) const
    {
        return smoothingModeEnabled() ? smoothingHalfWidth(points, smoothingAperture()) : 0;
    }

    void copyTraceStageSettings(const TraceStage& other) override;
    void save(QSettings& settings) const override;
    void recall(QSettings& settings) override;

signals:
    void smoothingModeEnabledChanged();
    void smoothingApertureChanged();

private:
    void chainImpl(utils::Segment& segment) override;

    std::atomic<bool> m_enabled{false};
    std::atomic<double> m_aperture{0.0};
    SmoothingStageProcessor m_processor{0};
};

} // namespace dud::core
