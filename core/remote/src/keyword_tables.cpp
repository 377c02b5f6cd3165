/*
 * Pairs each remote keyword with the integer it stands for, in one table per parameter, and ends
 * with maps that split a search type into a kind and a direction. The capitals and digits at the
 * front of a word are its short form, which clients may send and replies use. A value belongs to
 * its row and not to its position, and the same word can carry different numbers in different
 * tables, so a value has meaning only together with its table.
 */
#include <dud/core/remote/keyword_tables.h>

namespace dud::core::keywords {

// Rows keep this order: it decides which row wins when two could match.
const ScpiKeywordTable<4> acmCharacterization =
    makeScpiKeywordTable<4>({{"CHAR0", 0}, {"CHAR1", 1}, {"CHAR2", 2}, {"CHAR3", 3}});
// One capital each makes T and R the short forms. Tes is refused, since an optional part has to be
// given whole or not at all.
const ScpiKeywordTable<2> attenuatorReceiver = makeScpiKeywordTable<2>({{"Test", 0}, {"Reference", 1}});
const ScpiKeywordTable<3> bandwidthSearchReference =
    makeScpiKeywordTable<3>({{"MARKer", 0}, {"MAXimum", 1}, {"MINimum", 2}});
const ScpiKeywordTable<2> selectionType = makeScpiKeywordTable<2>({{"BPASs", 0}, {"NOTCh", 1}});
const ScpiKeywordTable<3> connectorGender =
    makeScpiKeywordTable<3>({{"MALE", 0}, {"FEMale", 1}, {"NONE", 2}});
// VERTical comes before HORizontal but has the higher number, so the rows must not be renumbered
// by position.
const ScpiKeywordTable<3> markerAlignment =
    makeScpiKeywordTable<3>({{"NONE", 0}, {"VERTical", 2}, {"HORizontal", 1}});
const ScpiKeywordTable<2> byteOrder = makeScpiKeywordTable<2>({{"NORMal", 0}, {"SWAPped", 1}});
// REAL does not swallow REAL32: the remaining "32" is compared with an empty optional part and
// fails, so the text goes on to the third row.
const ScpiKeywordTable<3> dataFormat = makeScpiKeywordTable<3>({{"ASCii", 0}, {"REAL", 1}, {"REAL32", 2}});
// These values are the keys of the three maps at the end of this file, so renumbering a row means
// changing the maps too. PEAK has a single spelling, while LPEak and RPEak can be shortened to LPE
// and RPE.
const ScpiKeywordTable<8> searchType = makeScpiKeywordTable<8>({{"MAXimum", 0},
                                                                {"MINimum", 1},
                                                                {"TARGet", 2},
                                                                {"LTARget", 3},
                                                                {"RTARget", 4},
                                                                {"PEAK", 5},
                                                                {"LPEak", 6},
                                                                {"RPEak", 7}});
const ScpiKeywordTable<3> searchTransition =
    makeScpiKeywordTable<3>({{"POSitive", 0}, {"NEGative", 1}, {"BOTH", 2}});
const ScpiKeywordTable<2> referenceSource = makeScpiKeywordTable<2>({{"INTernal", 0}, {"EXTernal", 1}});
const ScpiKeywordTable<2> colorScheme = makeScpiKeywordTable<2>({{"NORMal", 0}, {"INVert", 1}});
const ScpiKeywordTable<3> paintMode = makeScpiKeywordTable<3>({{"COLor", 0}, {"GRAY", 1}, {"BW", 2}});
const ScpiKeywordTable<3> rippleValueType =
    makeScpiKeywordTable<3>({{"OFF", 0}, {"ABSolute", 1}, {"MARgin", 2}});
// RI is 1 here but 0 in touchstoneFormat, so values of the two tables must not be exchanged, even
// though DB is 2 in both.
const ScpiKeywordTable<3> csvFormat = makeScpiKeywordTable<3>({{"DB", 2}, {"RI", 1}, {"DISPlayed", 0}});
const ScpiKeywordTable<2> csvScope = makeScpiKeywordTable<2>({{"ACTive", 0}, {"ALL", 1}});
const ScpiKeywordTable<2> csvDecimalSeparator = makeScpiKeywordTable<2>({{"POINt", 1}, {"LOCal", 0}});
const ScpiKeywordTable<2> statisticsBoundary = makeScpiKeywordTable<2>({{"MARKer", 0}, {"VALue", 1}});
const ScpiKeywordTable<5> sweepType =
    makeScpiKeywordTable<5>({{"LINear", 0}, {"LOGarithmic", 1}, {"SEGMent", 2}, {"POWer", 3}, {"CW", 4}});
// METers is 0 and FEET 1 here, while timeDomainUnit gives them 3 and 2.
const ScpiKeywordTable<3> systemDistanceUnit =
    makeScpiKeywordTable<3>({{"METers", 0}, {"FEET", 1}, {"INCH", 2}});
const ScpiKeywordTable<3> systemTemperatureUnit = makeScpiKeywordTable<3>({{"C", 0}, {"K", 1}, {"F", 2}});
const ScpiKeywordTable<2> gateSelectionType = makeScpiKeywordTable<2>({{"BPASs", 0}, {"NOTCh", 1}});
const ScpiKeywordTable<4> gatingWindowShape =
    makeScpiKeywordTable<4>({{"MINimum", 0}, {"NORMal", 1}, {"WIDE", 2}, {"MAXimum", 3}});
const ScpiKeywordTable<2> timeDomainLowpassType = makeScpiKeywordTable<2>({{"IMPulse", 0}, {"STEP", 1}});
const ScpiKeywordTable<2> reflectionType = makeScpiKeywordTable<2>({{"RTRip", 0}, {"OWAY", 1}});
const ScpiKeywordTable<2> timeDomainTransformType = makeScpiKeywordTable<2>({{"BPASs", 0}, {"LPASs", 1}});
const ScpiKeywordTable<2> timeDomainUnitQuery = makeScpiKeywordTable<2>({{"SEConds", 0}, {"DISTance", 1}});
// The first two rows agree with timeDomainUnitQuery, which lacks FEET and METers, so values 2 and
// 3 have no keyword there.
const ScpiKeywordTable<4> timeDomainUnit =
    makeScpiKeywordTable<4>({{"SEConds", 0}, {"DISTance", 1}, {"FEET", 2}, {"METers", 3}});
// The two low-numbered short forms differ only after LP: LPIM is 2 and LPST is 1, against the
// order of the rows.
const ScpiKeywordTable<3> timeDomainWindow =
    makeScpiKeywordTable<3>({{"BPASs", 0}, {"LPIMpulse", 2}, {"LPSTep", 1}});
const ScpiKeywordTable<3> touchstoneFormat = makeScpiKeywordTable<3>({{"RI", 0}, {"MA", 1}, {"DB", 2}});
const ScpiKeywordTable<2> touchstoneSeparator = makeScpiKeywordTable<2>({{"TAB", 1}, {"SPACe", 0}});
// The first four rows number each Z entry before its Y entry, but the shunt pair is the other way
// round: ZTSHunt is 6 and YTSHunt 5.
const ScpiKeywordTable<8> sParameterConversion = makeScpiKeywordTable<8>({{"ZREFlection", 0},
                                                                          {"YREFlection", 1},
                                                                          {"ZTRansmit", 2},
                                                                          {"YTRansmit", 3},
                                                                          {"INVersion", 4},
                                                                          {"ZTSHunt", 6},
                                                                          {"YTSHunt", 5},
                                                                          {"CONJugation", 7}});
// OFF is 4 here, not 0 as in traceHoldMode and rippleValueType, so a test for zero would find ADD
// instead of the switched-off state.
const ScpiKeywordTable<5> mathOperation =
    makeScpiKeywordTable<5>({{"DIVide", 2}, {"MULTiply", 1}, {"ADD", 0}, {"SUBTract", 3}, {"OFF", 4}});
// The rows do not follow the numbers: SWR is 1 and MLINear 5, for example. The values 0 to 16 each
// occur once, so a value leads back to exactly one keyword.
const ScpiKeywordTable<17> traceFormat = makeScpiKeywordTable<17>({{"MLOGarithmic", 0},
                                                                   {"MLINear", 5},
                                                                   {"PHASe", 2},
                                                                   {"UPHase", 3},
                                                                   {"GDELay", 4},
                                                                   {"SWR", 1},
                                                                   {"REAL", 6},
                                                                   {"IMAGinary", 7},
                                                                   {"SCOMplex", 10},
                                                                   {"SLOGarithmic", 8},
                                                                   {"SLINear", 9},
                                                                   {"SMITh", 11},
                                                                   {"SADMittance", 12},
                                                                   {"POLar", 15},
                                                                   {"PLOGarithmic", 13},
                                                                   {"PLINear", 14},
                                                                   {"CLOS", 16}});
const ScpiKeywordTable<2> electricalDelayMedia = makeScpiKeywordTable<2>({{"COAXial", 0}, {"WAVeguide", 1}});
// MAXimum is 2 and MINimum 1 here, whereas searchType gives them 0 and 1.
const ScpiKeywordTable<3> traceHoldMode =
    makeScpiKeywordTable<3>({{"OFF", 0}, {"MAXimum", 2}, {"MINimum", 1}});
const ScpiKeywordTable<2> triggerScope = makeScpiKeywordTable<2>({{"ALL", 1}, {"ACTive", 0}});
// The values run from 1 to 5, so 0 names no trigger source and has no keyword to reply.
const ScpiKeywordTable<5> triggerSource =
    makeScpiKeywordTable<5>({{"INTernal", 2}, {"EXTernal", 1}, {"MANual", 4}, {"BUS", 3}, {"ENCoder", 5}});
const ScpiKeywordTable<4> triggerState =
    makeScpiKeywordTable<4>({{"HOLD", 0}, {"MEASure", 1}, {"WAIT", 2}, {"ENDM", 3}});
const ScpiKeywordTable<2> triggerInputPosition = makeScpiKeywordTable<2>({{"BSAM", 0}, {"BSET", 1}});
// POSitive is 1 and NEGative 0, as in triggerOutputPolarity but opposite to searchTransition.
const ScpiKeywordTable<2> triggerInputPolarity = makeScpiKeywordTable<2>({{"POSitive", 1}, {"NEGative", 0}});
// The commas make one keyword out of three words. Each word may be short or long, so
// test,plim,pass matches the last row, while TEST or TEST,PLIM alone matches none. The reply for
// value 1 is TEST,PLIM,FAIL.
const ScpiKeywordTable<3> triggerOutputEvent =
    makeScpiKeywordTable<3>({{"UNDefined", 0}, {"TEST,PLIMits,FAIL", 1}, {"TEST,PLIMits,PASS", 2}});
// These words are all capitals and have no longer spelling: MEASURE does not match MEAS here,
// although triggerState accepts it for its MEASure row.
const ScpiKeywordTable<7> triggerOutputFunction = makeScpiKeywordTable<7>(
    {{"BSET", 0}, {"BSAM", 1}, {"ASAM", 2}, {"RTRG", 3}, {"ESWP", 4}, {"MEAS", 5}, {"PLIM", 6}});
const ScpiKeywordTable<2> triggerOutputPolarity = makeScpiKeywordTable<2>({{"POSitive", 1}, {"NEGative", 0}});
const ScpiKeywordTable<2> zConversionAlgorithm = makeScpiKeywordTable<2>({{"TRAVelling", 1}, {"POWer", 0}});

// Search type values: MAXimum 0, MINimum 1, TARGet 2, LTARget 3, RTARget 4, PEAK 5, LPEak 6, RPEak 7.
const std::map<std::int32_t, std::int32_t> searchKindMap = {{0, 1}, {1, 0}, {2, 2}, {3, 2},
                                                            {4, 2}, {5, 3}, {6, 3}, {7, 3}};
// Holds the three target searches only. searchKindMap gives them all kind 2, so this map is what
// tells them apart: TARGet 1, LTARget 0, RTARget 2. Other search types have no entry, and at()
// would throw for them.
const std::map<std::int32_t, std::int32_t> targetDirectionMap = {{2, 1}, {3, 0}, {4, 2}};
// The counterpart for the peak searches, which share kind 3, with the same direction numbers: PEAK
// 1, LPEak 0, RPEak 2.
const std::map<std::int32_t, std::int32_t> peakDirectionMap = {{5, 1}, {6, 0}, {7, 2}};

} // namespace dud::core::keywords
