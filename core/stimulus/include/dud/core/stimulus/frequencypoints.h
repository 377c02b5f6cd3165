// The frequency of every point of a sweep, as the calibration and the corrections need it;
// copyable, comparable and stored in corrector files through QDataStream.
#pragma once

#include <dud/core/stimulus/frequencysegment.h>
#include <netcalc/network/ifrequencypoints.h>
#include <netcalc/network/vnaenums.h>

#include <memory>
#include <span>
#include <vector>

// Describes a sweep's frequencies as an indexed set that can be cloned, compared and streamed
// through its base class. The linear and the logarithmic set share one base with start, stop and
// count, and differ in the points they generate and in the distribution they report. The segment
// set keeps its rows next to the points made from them. The tagged functions put the distribution
// ahead of the payload, so that a reader knows the kind before it creates the object that loads
// the rest.
class QDataStream;

namespace dud::core {

// The most points a stored set may generate; no analyzer sweeps more.
inline constexpr int MaxStoredFrequencyPoints = 10'000'000;
// The most segments a stored segment set may hold.
inline constexpr int MaxStoredFrequencySegments = 100'000;

class StimulusFrequencyPoints : public vna::IFrequencyPoints
{
public:
    // Goes into stored files as the tag, so a concrete class must keep its value for files already
    // written to stay readable.
    virtual vna::DistributionType distribution() const = 0;
    virtual bool equal(const StimulusFrequencyPoints& other) const = 0;
    virtual void save(QDataStream& stream) const = 0;
    // Fills an object that already exists, so the concrete class has to be chosen first.
    virtual bool load(QDataStream& stream) = 0;
    virtual std::unique_ptr<StimulusFrequencyPoints> clone() const = 0;
    virtual std::vector<vna::FrequencySegment> segments() const = 0;
};

// Shared implementation of the start/stop/count sets.
class RangeFrequencyPoints : public StimulusFrequencyPoints
{
public:
    // Answers from count and not from points.size(). Both members are public, so code that writes
    // one must keep the other in step.
    int size() const override { return count; }
    double at(int index) const override;
    bool equal(const StimulusFrequencyPoints& other) const override;
    void save(QDataStream& stream) const override;
    bool load(QDataStream& stream) override;
    std::vector<vna::FrequencySegment> segments() const override;

    double start = 0.0;
    double stop = 0.0;
    int count = 0;
    std::vector<double> points;

protected:
    RangeFrequencyPoints() = default;
    RangeFrequencyPoints(double start, double stop, int count);
    // The base constructor cannot reach this override, as the derived part does not exist yet at
    // that time; the points have to be made from the derived constructor or later.
    virtual std::vector<double> generate(double start, double stop, int count) const = 0;
};

class LinearPoints : public RangeFrequencyPoints
{
public:
    LinearPoints() = default;
    LinearPoints(double start, double stop, int count);
    vna::DistributionType distribution() const override { return vna::DistributionType::Linear; }
    std::unique_ptr<StimulusFrequencyPoints> clone() const override;

private:
    std::vector<double> generate(double start, double stop, int count) const override;
};

class LogarithmicPoints : public RangeFrequencyPoints
{
public:
    LogarithmicPoints() = default;
    LogarithmicPoints(double start, double stop, int count);
    vna::DistributionType distribution() const override { return vna::DistributionType::Logarithmic; }
    std::unique_ptr<StimulusFrequencyPoints> clone() const override;

private:
    std::vector<double> generate(double start, double stop, int count) const override;
};

class SegmentFrequencyPoints : public StimulusFrequencyPoints
{
public:
    SegmentFrequencyPoints() = default;
    SegmentFrequencyPoints(std::vector<vna::FrequencySegment> segments, int totalPoints);

    int size() const override { return static_cast<int>(points.size()); }
    double at(int index) const override;
    vna::DistributionType distribution() const override { return vna::DistributionType::Segment; }
    bool equal(const StimulusFrequencyPoints& other) const override;
    void save(QDataStream& stream) const override;
    bool load(QDataStream& stream) override;
    std::unique_ptr<StimulusFrequencyPoints> clone() const override;
    std::vector<vna::FrequencySegment> segments() const override { return segmentList; }

    // Static, so it works from its arguments alone and can run before a set has its members.
    static std::vector<double> segmentsToPoints(std::span<const vna::FrequencySegment> segments,
                                                int totalPoints);

    std::vector<vna::FrequencySegment> segmentList;
    std::vector<double> points;
};

// Tagged stream form: the distribution as int32, then the object's payload.
void writeFrequencyPoints(QDataStream& stream, const StimulusFrequencyPoints& points);
std::unique_ptr<StimulusFrequencyPoints> readFrequencyPoints(QDataStream& stream);

} // namespace dud::core
