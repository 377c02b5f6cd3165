// The steps of one user characterization of an ACM module: the reflection states of every port
// (in the order short, open 1, load 1, load 2, open 2), the thru of every pair and the check step,
// on one frequency grid; the measured tables of each step and the characterization built from them.
#pragma once

#include <dud/devices/acmdevice.h>
#include <dud/utils/error.h>

#include <complex>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <system_error>
#include <vector>

namespace dud::core {

class AcmCharacterizationSession
{
public:
    enum class ErrorCode : std::uint32_t
    {
        Unknown = 1,
        EmptyPathSet,
        UnrepresentableSweep,
        TooManySegments,
        ZeroSpan,
        TooManyPoints,
        ThruOnlyWithoutHeader,
        GridMismatch,
        NoSteps,
        IncompleteMeasurement,
        StepIndexOutOfRange,
        ValuesCountMismatch,
        PointCountMismatch,
    };
    using Error = utils::EnumError<ErrorCode>;
    using Values = std::vector<std::complex<double>>;
    using PortState = devices::acm::PortState;

    // The module ports whose reflections and the pairs whose thrus are characterized.
    struct PathSet
    {
        std::vector<unsigned> ports;
        std::vector<devices::acm::PortPair> thruPairs;

        bool includesPorts() const { return !ports.empty(); }
        // Every port 0 … n-1 and every pair among them.
        bool isFull(unsigned portCount) const;
        // Ports ascending without repeats; pairs ordered within and among, without self-pairs.
        void normalize();
    };

    struct FrequencyPlan
    {
        std::vector<devices::acm::Segment> segments;
        std::uint32_t pointCount() const;
    };

    struct MeasureStep
    {
        PortState portState = PortState::Short;
        std::vector<unsigned> ports;
        std::vector<devices::acm::PortDirection> directions;
        std::vector<Values> values; // one table per direction once submitted
    };

    struct Setup
    {
        FrequencyPlan frequencyPlan;
        PathSet pathSet;
        std::map<unsigned, std::vector<PortState>> portStates;
        bool checkSupported = false;
        std::vector<devices::acm::PortPair> checkReflectionPairs;
        devices::acm::CharacterizationLimits limits;
        std::uint32_t acmPortCount = 0;
        std::optional<devices::acm::CharacterizationData> existingCharacterization;
    };

    // The reflection states in the order they are measured.
    static constexpr PortState reflectionStateOrder[] = {PortState::Short, PortState::OpenFirst,
                                                         PortState::LoadFirst, PortState::LoadSecond,
                                                         PortState::OpenSecond};

    static std::expected<AcmCharacterizationSession, Error> create(Setup setup);
    static const std::error_category& errorCategory();

    std::size_t stepCount() const { return m_steps.size(); }
    const MeasureStep& step(std::size_t index) const { return m_steps[index]; }
    const PathSet& pathSet() const { return m_pathSet; }
    const FrequencyPlan& frequencyPlan() const { return m_frequencyPlan; }

    std::expected<void, Error> submitMeasurement(std::size_t index, std::vector<Values> tables);
    std::expected<devices::acm::Characterization, Error>
    makeCharacterization(devices::acm::CharacterizationHeader header) const;

private:
    AcmCharacterizationSession(PathSet pathSet, FrequencyPlan plan,
                               const std::map<unsigned, std::vector<PortState>>& portStates,
                               bool checkSupported,
                               const std::vector<devices::acm::PortPair>& checkReflectionPairs);

    static std::expected<void, Error> checkAdmissibility(const Setup& setup);
    bool isMeasurementComplete() const;
    std::vector<devices::acm::ReflectionStandard> makeReflections() const;
    std::vector<devices::acm::ThruStandard> makeThrus() const;
    std::map<devices::acm::PortDirection, Values> makeCheck() const;

    PathSet m_pathSet;
    FrequencyPlan m_frequencyPlan;
    std::vector<MeasureStep> m_steps;
};

std::error_code make_error_code(AcmCharacterizationSession::ErrorCode code);
using AcmCharacterizationSessionError = AcmCharacterizationSession::Error;

} // namespace dud::core
