// Makes a corrector from a complete calibration result, keeping only the terms its type uses.
#pragma once

#include <dud/core/calibration/icorrector.h>

#include <memory>
#include <vector>

namespace dud::core {

// Selects from a calibration result the terms one corrector type needs and builds the corrector
// from them, keeping no state between calls. createCorrector takes over the points and the term
// set, and moveTerms works by type and ports. The helpers under it read one set and fill another,
// and their bool results let a missing term end the call with null.
class CorrectorFactory
{
public:
    // Null when a term the type requires is missing. frequencies must not be null, ports not empty.
    static std::unique_ptr<ICorrector> createCorrector(vna::CorrectorType type,
                                                       std::unique_ptr<StimulusFrequencyPoints> frequencies,
                                                       vna::ErrorTerms terms, const std::vector<int>& ports);

private:
    static bool moveTerms(vna::ErrorTerms source, vna::ErrorTerms& destination, vna::CorrectorType type,
                          const std::vector<int>& ports);
    // The const source cannot be emptied by a move, so a term taken for one port is still there
    // for a later step.
    static bool tryMoveEd(const vna::ErrorTerms& source, vna::ErrorTerms& destination, int port);
    static bool tryMoveEs(const vna::ErrorTerms& source, vna::ErrorTerms& destination, int port);
    static bool tryMoveEr(const vna::ErrorTerms& source, vna::ErrorTerms& destination, int port);
    // Takes an ordered pair of plain ints: (0, 1) and (1, 0) both compile but address different
    // pairs.
    static bool tryMoveEx(const vna::ErrorTerms& source, vna::ErrorTerms& destination, int t, int a);
    static bool tryMoveEt(const vna::ErrorTerms& source, vna::ErrorTerms& destination, int t, int a);
    static bool tryMoveEl(const vna::ErrorTerms& source, vna::ErrorTerms& destination, int t, int a);
    static bool tryMoveEdErEs(const vna::ErrorTerms& source, vna::ErrorTerms& destination, int port);
    static bool tryMoveFullOnePort(const vna::ErrorTerms& source, vna::ErrorTerms& destination, int port);
    static bool tryMoveResponseOpenShort(const vna::ErrorTerms& source, vna::ErrorTerms& destination,
                                         int port);
    // The list comes by value, so reordering it here leaves the caller's list alone.
    static bool tryMoveFullMultiPorts(const vna::ErrorTerms& source, vna::ErrorTerms& destination,
                                      std::vector<int> ports);
    static bool tryMoveResponseThru(const vna::ErrorTerms& source, vna::ErrorTerms& destination,
                                    std::vector<int> ports);
    static bool tryMoveEnhancedResponse(const vna::ErrorTerms& source, vna::ErrorTerms& destination,
                                        std::vector<int> ports);
};

} // namespace dud::core
