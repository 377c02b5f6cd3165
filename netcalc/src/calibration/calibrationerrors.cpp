/*
 * Turns a calibration error code into the English sentence shown for it. The codes travel as the
 * error value of std::expected results, for instance from the data pool's lookups and the error
 * term calculations, and become text here. The texts are plain literals without a translation
 * call.
 */
#include <netcalc/calibration/calibrationerrors.h>

namespace dud::calibration {

QString calibrationErrorText(CalibrationErrors error)
{
    // There is no default label, so a compiler with switch warnings enabled can point out an
    // enumerator that has no text yet.
    switch (error) {
    // Leaves the switch and shares the final return with values that match no enumerator, so the
    // function has a text for any input.
    case UnknownError:
        break;
    case DivisionByZero:
        return QStringLiteral("Division by zero detected");
    case MissingTerms:
        return QStringLiteral("Required terms are missing for the specified port(s)");
    case OnePortNotMeasured:
        return QStringLiteral("Requested one port not measured");
    case ClassNotMeasured:
        return QStringLiteral("Requested class not measured");
    case StandardDataNotMeasured:
        return QStringLiteral("Requested standard data not measured");
    case ThruNotMeasured:
        return QStringLiteral("Requested thru not measured");
    case ActualOnUnknownThru:
        return QStringLiteral("Requested actual on unknown thru");
    case ThruDataNotMeasured:
        return QStringLiteral("Requested thru data not measured");
    // Covers matrices that cannot be inverted as well as exceptions thrown by the linear algebra
    // library.
    case InternalMathFault:
        return QStringLiteral("Internal math fault");
    case NotAllThruMeasured:
        return QStringLiteral("Not all thru measured for multiport");
    // Reported when some pair of ports still lacks a transmission tracking term after chaining
    // through other ports.
    case CannotRestoreEt:
        return QStringLiteral("Can't restore Et");
    case CannotRestoreEl:
        return QStringLiteral("Can't restore El");
    case AdaptedPortNotInList:
        return QStringLiteral("Adapted Port is not included in list of ports");
    case AdapterNeedsTwoPorts:
        return QStringLiteral("Removal/insertion of the algorithm adapter requires at least two "
                              "ports for the ER corrector");
    // Matches the least squares solution, which refuses three or fewer readings; four is the
    // smallest number accepted.
    case NotEnoughReflectStandards:
        return QStringLiteral("Required more than three reflect standards for this calibration");
    case LineNotMeasured:
        return QStringLiteral("No line standard was measured at some frequency points");
    case LineNotUsable:
        return QStringLiteral("The line's phase is too close to the thru's at some frequency points");
    case ReflectsDiffer:
        return QStringLiteral("The reflect standards of the ports differ");
    case ThruSignAmbiguous:
        return QStringLiteral(
            "The unknown thru's transmission cannot be told from its negative over this sweep: "
            "start the sweep at a lower frequency, or set the ports' connector types (coaxial or "
            "waveguide) where they are not set");
    case ThruTurnsTooFast:
        return QStringLiteral("The unknown thru's transmission turns too far between neighbouring points "
                              "for its sign to be told: sweep more points over the same band");
    case ThruMediumMisfit:
        return QStringLiteral("The unknown thru's phase does not fit the ports' connector types: check "
                              "the ports' connector types (coaxial or waveguide)");
    case StandardsAlike:
        return QStringLiteral("The standards measured alike: their readings differ no more than the noise, "
                              "so they do not determine the error terms");
    // U+00A0 is a no-break space: it keeps "configuration." and "Please" on the same line when the
    // message is wrapped.
    case InvalidConfiguration:
        return QStringLiteral("Invalid configuration.") + QChar(0x00A0) +
               QStringLiteral("Please make sure the DUT gender is selected correctly and check the "
                              "cal kit definition");
    }
    return QStringLiteral("Unknown error");
}

} // namespace dud::calibration

#include <netcalc/calibration/moc_calibrationerrors.cpp>
