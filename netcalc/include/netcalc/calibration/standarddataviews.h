/*
 * Gives the solvers read access to stored calibration standards without copying them. PortData
 * looks up a class in one port's map and hands out a ClassData, which spans that class's records
 * and answers by sweep point. TwoPortData pairs the records of a thru's two drive directions and
 * answers with 2x2 matrices. Values come as std::expected, so a caller has to test each result
 * before using it.
 */
#pragma once
// Views through which the solvers read the pool's records. They point into the pool and must
// not outlive it.

#include <complex>
#include <expected>
#include <functional>
#include <map>
#include <span>
#include <vector>

#include <netcalc/calibration/calibrationerrors.h>
#include <netcalc/calibration/scatteringpoint2d.h>
#include <netcalc/calibration/standarddata.h>

namespace dud::calibration {

// The standards of one class at one port.
class ClassData
{
public:
    explicit ClassData(std::span<const OnePortStandardData> standards) : standards_(standards) {}

    // Counts records whatever their spans: two loads measured over points 0 to 100 and 101 to 200
    // give 2, although only one covers point 50.
    int standardsCount() const { return int(standards_.size()); }
    int standardsCountAtPoint(int point) const;
    bool isMeasuredAt(int point) const;
    bool isMeasuredAt(int point, int k) const;
    // The first standard measured at the point.
    std::expected<std::complex<double>, CalibrationErrors> measured(int point) const;
    std::expected<std::complex<double>, CalibrationErrors> actual(int point) const;
    std::expected<std::complex<double>, CalibrationErrors> measuredWithStandard(int point, int k) const;
    std::expected<std::complex<double>, CalibrationErrors> actualWithStandard(int point, int k) const;

private:
    const OnePortStandardData* firstAt(int point) const;

    // Refers to the vector's elements, so adding a record to that vector may reallocate it and
    // leave this span dangling.
    std::span<const OnePortStandardData> standards_;
};

using ClassMap = std::map<ClassType, std::vector<OnePortStandardData>>;

// The one-port standards of one port, by class.
class PortData
{
public:
    explicit PortData(const ClassMap& classes) : classes_(&classes) {}

    std::expected<ClassData, CalibrationErrors> openClass() const;
    std::expected<ClassData, CalibrationErrors> shortClass() const;
    std::expected<ClassData, CalibrationErrors> loadClass() const;
    std::expected<ClassData, CalibrationErrors> reflectClass() const;
    // Tests only for the map key, so a class stored with an empty vector still counts as present.
    bool containsOpen() const { return classes_->contains(ClassType::Open); }
    bool containsShort() const { return classes_->contains(ClassType::Short); }
    bool containsLoad() const { return classes_->contains(ClassType::Load); }
    int onePortStandardsCount() const;
    std::expected<std::reference_wrapper<const OnePortStandardData>, CalibrationErrors>
    onePortStandardAt(int n) const;

private:
    std::expected<ClassData, CalibrationErrors> classData(ClassType type) const;

    // Held by address, so the map given to the constructor must not be a temporary.
    const ClassMap* classes_;
};

// Both directions of a thru between two ports: forward = first port driven.
class TwoPortData
{
public:
    using Records = std::vector<TwoPortStandardData>;

    TwoPortData(const Records* forward, const Records* reverse) : forward_(forward), reverse_(reverse) {}

    // A null pointer marks a missing direction; a non-null but empty list still counts as present,
    // and no sweep point is checked.
    bool hasForward() const { return forward_ != nullptr; }
    bool hasReverse() const { return reverse_ != nullptr; }
    bool isBothDirections() const { return hasForward() && hasReverse(); }
    bool isUnknownThru() const;
    // Isolation standards are not part of this model.
    bool containsIsol() const { return false; }
    // Zero, so subtracting it leaves a transmission reading unchanged.
    std::complex<double> measuredIsol(int) const { return {}; }

    std::expected<vna::ScatteringPoint2d, CalibrationErrors> actual(int point) const;
    std::expected<vna::ScatteringPoint2d, CalibrationErrors> measuredT(int point) const;
    std::expected<vna::ScatteringPoint2d, CalibrationErrors> measuredR(int point) const;
    std::expected<vna::ScatteringPoint2d, CalibrationErrors> measuredS(int point) const;
    std::expected<vna::ScatteringPoint2d, CalibrationErrors> switchCorrection(int point) const;

private:
    using Reader = std::expected<ThruValues, CalibrationErrors> (TwoPortStandardData::*)(int) const;
    // The member pointer chooses which ThruValues reader is used, so one routine can serve several
    // matrices. Driving the first port yields s11 and s21, driving the second s22 and s12.
    std::expected<vna::ScatteringPoint2d, CalibrationErrors> assemble(int point, Reader read) const;

    const Records* forward_;
    const Records* reverse_;
};

} // namespace dud::calibration
