// Prints what the Touchstone reader makes of a file, for the comparison with scikit-rf:
//   OK <ports> <points> <reference> <parameter> then one line per point: frequency in hertz and
//   the complex values row by row, and one line per noise record;
//   or ERROR <reason number> <reason text>.
#include <netcalc/touchstone/touchstone.h>

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s file\n", argv[0]);
        return 2;
    }
    const auto result = dud::Touchstone::readWithReason(QString::fromLocal8Bit(argv[1]),
                                                        dud::touchstone::Format::Real_Imaginary);
    if (!result) {
        std::printf("ERROR %d %s\n", static_cast<int>(result.error()), dud::touchstone::describe(result.error()));
        return 0;
    }
    const auto& network = result->network;
    const int n = network.portCount();
    std::printf("OK %d %d %.17g %d %d\n", n, network.pointsCount(), result->options.referenceImpedance(),
                static_cast<int>(result->options.parameterType()), static_cast<int>(result->noiseData.size()));
    for (int p = 0; p < network.pointsCount(); ++p) {
        std::printf("%.17g", network.frequency(p));
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
                std::printf(" %.17g %.17g", network(r, c, p).real(), network(r, c, p).imag());
        std::printf("\n");
    }
    for (const auto& noise : result->noiseData)
        std::printf("%.17g %.17g %.17g %.17g %.17g\n", noise.frequency, noise.minimumNoiseFigure,
                    noise.optimumReflectionMagnitude, noise.optimumReflectionAngle, noise.effectiveNoiseResistance);
    return 0;
}
