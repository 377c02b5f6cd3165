// The corrector file: a QDataStream with the corrector's type, metadata, ports, frequency
// points and the six term sections. Suffix "scor".
#pragma once

#include <dud/core/calibration/icorrector.h>

#include <QString>

#include <memory>

class QDataStream;

namespace dud::core {

class CorrectorIO
{
public:
    enum class TermsType : int
    {
        Original = 0,
        Adapted = 1
    };

    static constexpr int MaxPort = 999;

    // With Adapted, the terms in use are written with the points they belong to: adaptedPoints
    // (the points the corrector was last adapted to) for an adapted corrector; an adapted
    // corrector without them is written with its original terms and points.
    static void write(QDataStream& stream, const ICorrector& corrector, TermsType terms,
                      const StimulusFrequencyPoints* adaptedPoints = nullptr);
    // Through a temporary file renamed into place; false when it cannot be written.
    static bool write(const QString& path, const ICorrector& corrector, TermsType terms,
                      const StimulusFrequencyPoints* adaptedPoints = nullptr);
    // Null on any failure; the reasons go to the log.
    static std::unique_ptr<ICorrector> read(QDataStream& stream);
    static std::unique_ptr<ICorrector> read(const QString& path);
};

} // namespace dud::core
