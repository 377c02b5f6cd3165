// The keyword tables of the enumerated remote-command parameters and the other constant tables
// the command groups read. Values are the enumerators of each table's enumeration; a group
// binds its enumeration to its table with a ScpiEnumTraits specialization.
#pragma once

#include <dud/automation/data_format.h>
#include <dud/core/remote/keyword_table.h>

#include <cstdint>
#include <map>

namespace dud::core {

// Units of the SYSTem:UNIT commands.
enum class SystemDistanceUnit : std::int32_t
{
    METers = 0,
    FEET = 1,
    INCH = 2
};
enum class SystemTemperatureUnit : std::int32_t
{
    C = 0,
    K = 1,
    F = 2
};

namespace keywords {

extern const ScpiKeywordTable<4> acmCharacterization;
extern const ScpiKeywordTable<2> attenuatorReceiver;
extern const ScpiKeywordTable<3> bandwidthSearchReference;
extern const ScpiKeywordTable<2> selectionType;
extern const ScpiKeywordTable<3> connectorGender;
extern const ScpiKeywordTable<3> markerAlignment;
extern const ScpiKeywordTable<2> byteOrder;
extern const ScpiKeywordTable<3> dataFormat;
extern const ScpiKeywordTable<8> searchType;
extern const ScpiKeywordTable<3> searchTransition;
extern const ScpiKeywordTable<2> referenceSource;
extern const ScpiKeywordTable<2> colorScheme;
extern const ScpiKeywordTable<3> paintMode;
extern const ScpiKeywordTable<3> rippleValueType;
extern const ScpiKeywordTable<3> csvFormat;
extern const ScpiKeywordTable<2> csvScope;
extern const ScpiKeywordTable<2> csvDecimalSeparator;
extern const ScpiKeywordTable<2> statisticsBoundary;
extern const ScpiKeywordTable<5> sweepType;
extern const ScpiKeywordTable<3> systemDistanceUnit;
extern const ScpiKeywordTable<3> systemTemperatureUnit;
extern const ScpiKeywordTable<2> gateSelectionType; // the gate type query
extern const ScpiKeywordTable<4> gatingWindowShape;
extern const ScpiKeywordTable<2> timeDomainLowpassType;
extern const ScpiKeywordTable<2> reflectionType;
extern const ScpiKeywordTable<2> timeDomainTransformType;
extern const ScpiKeywordTable<2> timeDomainUnitQuery;
extern const ScpiKeywordTable<4> timeDomainUnit;
extern const ScpiKeywordTable<3> timeDomainWindow;
extern const ScpiKeywordTable<3> touchstoneFormat;
extern const ScpiKeywordTable<2> touchstoneSeparator;
extern const ScpiKeywordTable<8> sParameterConversion;
extern const ScpiKeywordTable<5> mathOperation;
extern const ScpiKeywordTable<17> traceFormat;
extern const ScpiKeywordTable<2> electricalDelayMedia;
extern const ScpiKeywordTable<3> traceHoldMode;
extern const ScpiKeywordTable<2> triggerScope;
extern const ScpiKeywordTable<5> triggerSource;
extern const ScpiKeywordTable<4> triggerState;
extern const ScpiKeywordTable<2> triggerInputPosition;
extern const ScpiKeywordTable<2> triggerInputPolarity;
extern const ScpiKeywordTable<3> triggerOutputEvent; // its parameters are joined with "," first
extern const ScpiKeywordTable<7> triggerOutputFunction;
extern const ScpiKeywordTable<2> triggerOutputPolarity;
extern const ScpiKeywordTable<2> zConversionAlgorithm;

// Marker search: search kind, target direction and peak direction of each search type value.
extern const std::map<std::int32_t, std::int32_t> searchKindMap;
extern const std::map<std::int32_t, std::int32_t> targetDirectionMap;
extern const std::map<std::int32_t, std::int32_t> peakDirectionMap;

} // namespace keywords

template <> struct ScpiEnumTraits<automation::ByteOrder>
{
    static const auto& table() { return keywords::byteOrder; }
};
template <> struct ScpiEnumTraits<automation::DataFormat>
{
    static const auto& table() { return keywords::dataFormat; }
};
template <> struct ScpiEnumTraits<SystemDistanceUnit>
{
    static const auto& table() { return keywords::systemDistanceUnit; }
};
template <> struct ScpiEnumTraits<SystemTemperatureUnit>
{
    static const auto& table() { return keywords::systemTemperatureUnit; }
};

} // namespace dud::core
