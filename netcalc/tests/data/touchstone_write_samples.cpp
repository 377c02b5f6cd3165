// Writes Touchstone files for 1 to 5 ports in every format and separator, plus the exact
// values they were written from, for the comparison with scikit-rf:
//   <dir>/p<N>_<RI|MA|DB>_<space|tab>.s<N>p and <dir>/p<N>_values.txt (one line per point:
//   frequency and the complex values row by row).
#include <netcalc/touchstone/touchstone.h>

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <random>

// Takes the target folder as its one argument; nothing here creates it, so a missing folder ends
// the run with code 1 at the first file. Code 2 means a wrong call. For each port count one set of
// random values goes first to the values file and then to six Touchstone files, one per pairing of
// format and separator, so all six can be checked against the same numbers.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s folder\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    std::mt19937 random(11);
    std::uniform_real_distribution<double> part(-1.0, 1.0);
    using dud::touchstone::Format;
    using dud::touchstone::Separator;
    const std::pair<Format, const char*> formats[] = {
        {Format::Real_Imaginary, "RI"}, {Format::Magnitude_Angle, "MA"}, {Format::Decibel_Angle, "DB"}};
    const std::pair<Separator, const char*> separators[] = {{Separator::Space, "space"}, {Separator::Tab, "tab"}};
    for (int ports = 1; ports <= 5; ++ports) {
        dud::NetworkData data(ports);
        for (int p = 0; p < 7; ++p) {
            QList<std::complex<double>> values;
            for (int i = 0; i < ports * ports; ++i)
                values.append(std::complex<double>(part(random), part(random)));
            if (p == 0)
                values[0] = 0.0; // exact zero: level -200 dB in DB files
            // The odd fraction gives frequencies more digits than the writer prints: with eleven
            // decimals 1500000000.123456 becomes 1.50000000012E+09.
            data.addLine(1.5e9 + 0.25e9 * p + 0.123456, std::move(values));
        }
        FILE* out = std::fopen(dir.filePath(QStringLiteral("p%1_values.txt").arg(ports)).toLocal8Bit().constData(), "w");
        if (!out)
            return 1;
        for (int p = 0; p < data.pointsCount(); ++p) {
            // Seventeen significant digits bring back the same double, so the comparison starts
            // from the true values and not from rounded ones.
            std::fprintf(out, "%.17g", data.frequency(p));
            for (int r = 0; r < ports; ++r)
                for (int c = 0; c < ports; ++c)
                    std::fprintf(out, " %.17g %.17g", data(r, c, p).real(), data(r, c, p).imag());
            std::fprintf(out, "\n");
        }
        std::fclose(out);
        for (const auto& [format, formatName] : formats) {
            for (const auto& [separator, separatorName] : separators) {
                dud::touchstone::WriteOptions options;
                options.format = format;
                options.separator = separator;
                options.referenceImpedance = 50;
                options.writeHeader = true;
                options.parameterName = [](int r, int c) { return QStringLiteral("S%1%2").arg(r + 1).arg(c + 1); };
                // The first arg fills both places of %1, the second call fills %2 and %3: two
                // ports give p2_RI_tab.s2p.
                const QString name = QStringLiteral("p%1_%2_%3.s%1p").arg(ports).arg(formatName, separatorName);
                if (!dud::Touchstone::write(dir.filePath(name), data, options, nullptr))
                    return 1;
            }
        }
    }
    return 0;
}
