/*
 * Chooses which stored standard answers for a sweep point and joins one-directional thru records
 * into a full 2x2 matrix. PortData finds the standards of a class and wraps them in ClassData,
 * which answers from the first one measured at the point or from one picked by position.
 * TwoPortData sends its four quantities through assemble(), and switchCorrection() combines two of
 * those results. Errors from the records are passed on to the caller unchanged.
 */
#include <netcalc/calibration/standarddataviews.h>

#include <netcalc/calibration/errortermarithmetic.h>

namespace dud::calibration {

int ClassData::standardsCountAtPoint(int point) const
{
    int count = 0;
    for (const auto& standard : standards_)
        if (standard.isMeasuredAt(point))
            ++count;
    return count;
}

bool ClassData::isMeasuredAt(int point) const
{
    return firstAt(point) != nullptr;
}

// k is a position in the whole list, not among the standards measured here: if only standards 0
// and 2 of three cover the point, standardsCountAtPoint() is 2, yet k = 1 is refused and k = 2
// accepted.
bool ClassData::isMeasuredAt(int point, int k) const
{
    return k >= 0 && k < standardsCount() && standards_[k].isMeasuredAt(point);
}

// List order decides between standards that overlap at a point. measured() and actual() both
// choose through here, so their values belong to the same standard.
const OnePortStandardData* ClassData::firstAt(int point) const
{
    for (const auto& standard : standards_)
        if (standard.isMeasuredAt(point))
            return &standard;
    return nullptr;
}

std::expected<std::complex<double>, CalibrationErrors> ClassData::measured(int point) const
{
    const OnePortStandardData* standard = firstAt(point);
    if (!standard)
        return std::unexpected(StandardDataNotMeasured);
    // This can still fail where the standard's list is shorter than its span; later standards are
    // not tried then.
    return standard->measured(point);
}

std::expected<std::complex<double>, CalibrationErrors> ClassData::actual(int point) const
{
    const OnePortStandardData* standard = firstAt(point);
    if (!standard)
        return std::unexpected(StandardDataNotMeasured);
    return standard->actual(point);
}

std::expected<std::complex<double>, CalibrationErrors> ClassData::measuredWithStandard(int point, int k) const
{
    if (!isMeasuredAt(point, k))
        return std::unexpected(StandardDataNotMeasured);
    return standards_[k].measured(point);
}

std::expected<std::complex<double>, CalibrationErrors> ClassData::actualWithStandard(int point, int k) const
{
    if (!isMeasuredAt(point, k))
        return std::unexpected(StandardDataNotMeasured);
    return standards_[k].actual(point);
}

std::expected<ClassData, CalibrationErrors> PortData::classData(ClassType type) const
{
    const auto it = classes_->find(type);
    // Only a class missing from the map is an error here; one with an empty list gives a view
    // whose lookups fail instead.
    if (it == classes_->end())
        return std::unexpected(StandardDataNotMeasured);
    return ClassData(it->second);
}

std::expected<ClassData, CalibrationErrors> PortData::openClass() const
{
    return classData(ClassType::Open);
}

std::expected<ClassData, CalibrationErrors> PortData::shortClass() const
{
    return classData(ClassType::Short);
}

std::expected<ClassData, CalibrationErrors> PortData::loadClass() const
{
    return classData(ClassType::Load);
}

std::expected<ClassData, CalibrationErrors> PortData::reflectClass() const
{
    return classData(ClassType::Reflect);
}

int PortData::onePortStandardsCount() const
{
    int count = 0;
    for (const auto& [type, standards] : *classes_)
        count += int(standards.size());
    return count;
}

// Numbers the standards of all classes in the map's order, from 0 to onePortStandardsCount() - 1.
// With lists of 2 and 3 standards, n = 3 skips the first list, becomes 1 and picks the second
// entry of the next.
std::expected<std::reference_wrapper<const OnePortStandardData>, CalibrationErrors>
PortData::onePortStandardAt(int n) const
{
    // A negative n would pass the size test below and turn into a huge index when cast.
    if (n < 0)
        return std::unexpected(StandardDataNotMeasured);
    for (const auto& [type, standards] : *classes_) {
        if (n < int(standards.size()))
            return std::cref(standards[std::size_t(n)]);
        n -= int(standards.size());
    }
    return std::unexpected(StandardDataNotMeasured);
}

bool TwoPortData::isUnknownThru() const
{
    // The order matters: the directions are tested before their pointers are followed, and the
    // sizes before front() is called.
    return isBothDirections() && forward_->size() == 1 && reverse_->size() == 1 &&
           forward_->front().isUnknownThru() && reverse_->front().isUnknownThru();
}

// Forward records fill s11 and s21, reverse records s22 and s12. A direction without a record list
// is no error and leaves its two entries zero, while a list with no record covering the point
// gives ThruDataNotMeasured.
std::expected<vna::ScatteringPoint2d, CalibrationErrors> TwoPortData::assemble(int point, Reader read) const
{
    vna::ScatteringPoint2d result{};
    const auto direction = [&](const Records* records, std::complex<double>& reflection,
                               std::complex<double>& transmission) -> std::expected<void, CalibrationErrors> {
        if (!records)
            return {};
        for (const auto& record : *records) {
            if (!record.isMeasuredAt(point))
                continue;
            const auto values = (record.*read)(point);
            // The first record covering the point is final: if its reading fails, that error is
            // returned and no later record is tried.
            if (!values)
                return std::unexpected(values.error());
            reflection = values->reflection;
            transmission = values->transmission;
            return {};
        }
        return std::unexpected(ThruDataNotMeasured);
    };
    if (const auto forward = direction(forward_, result.s11, result.s21); !forward)
        return std::unexpected(forward.error());
    if (const auto reverse = direction(reverse_, result.s22, result.s12); !reverse)
        return std::unexpected(reverse.error());
    return result;
}

std::expected<vna::ScatteringPoint2d, CalibrationErrors> TwoPortData::actual(int point) const
{
    return assemble(point, &TwoPortStandardData::actual);
}

std::expected<vna::ScatteringPoint2d, CalibrationErrors> TwoPortData::measuredT(int point) const
{
    return assemble(point, &TwoPortStandardData::measuredT);
}

std::expected<vna::ScatteringPoint2d, CalibrationErrors> TwoPortData::measuredR(int point) const
{
    return assemble(point, &TwoPortStandardData::measuredR);
}

std::expected<vna::ScatteringPoint2d, CalibrationErrors> TwoPortData::measuredS(int point) const
{
    return assemble(point, &TwoPortStandardData::measuredS);
}

std::expected<vna::ScatteringPoint2d, CalibrationErrors> TwoPortData::switchCorrection(int point) const
{
    const auto test = measuredT(point);
    if (!test)
        return std::unexpected(test.error());
    const auto reference = measuredR(point);
    if (!reference)
        return std::unexpected(reference.error());
    // The namespace is needed, since the member of the same name would hide the free function. The
    // reference readings go first, the test readings second.
    return calibration::switchCorrection(*reference, *test);
}

} // namespace dud::calibration
