// Writes a receiver and a power corrector file through the managers, as the user saves them, and
// reads the files an independent writer made: "write <dir>" and "read <rcor> <pcor>".
#include <dud/core/powercorrection/powercorrectionmanager.h>
#include <dud/core/powercorrection/receivercorrectionmanager.h>

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <cstdio>

using namespace dud::core;

// Run with "write", it builds one receiver and one power corrector from fixed values, passes them
// through the managers and stores the first record of each in the given directory. Run with
// "read", it loads one file of each kind into fresh managers and prints the decoded records as
// tagged text lines on stdout. Exit code 0 means only that the arguments matched a mode; the
// result is in the files or in the printed lines.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream out(stdout);
    // Seventeen significant digits are enough for any double to survive printing and parsing
    // unchanged.
    out.setRealNumberPrecision(17);
    if (args.size() == 3 && args[1] == "write") {
        const QDir dir(args[2]);
        ReceiverCorrectionManager receivers(4);
        ReceiverCorrectorRecord record;
        record.name = QStringLiteral("Receiver cal \u00b5");
        record.vnaInfo = "hb6382 #00001234";
        record.sensorInfo = "00000101";
        // The 9 ms part shows whether milliseconds are kept, and UTC makes the stored instant
        // independent of the machine's time zone.
        record.date = QDateTime(QDate(2024, 3, 5), QTime(6, 7, 8, 9), Qt::UTC);
        record.axis = CorrectionAxisType::FrequencyAxis;
        record.tablesR.insert(2, {{1e9, 2e9}, {{1.5, -0.25}, {0.5, 0.125}}});
        record.tablesR.insert(0, {{3e9}, {{2.0, 0.0}}});
        const QUuid id = receivers.appendReceiverCorrector(record);
        receivers.setReceiverCorrectorEnabled(id, true);
        receivers.saveReceiverCorrector(dir.filePath("receiver.rcor"), 0);

        PowerCorrectionManager powers(4, nullptr, nullptr);
        powers.appendPowerCorrector({{3, {{-10.0, 0.5}, {0.0, 1.25}}}, {1, {{1e9, -0.75}}}},
                                    CorrectionAxisType::PowerAxis, "hb6382 #00001234", "00000101", false);
        powers.savePowerCorrector(dir.filePath("power.pcor"), 0);
        // The append call takes no date, so the one in the record is printed for whoever compares
        // it with the file.
        out << "date " << powers.powerCorrectors().front().date.toMSecsSinceEpoch() << "\n";
        return 0;
    }
    if (args.size() == 4 && args[1] == "read") {
        ReceiverCorrectionManager receivers(4);
        receivers.loadReceiverCorrector(args[2]);
        for (const ReceiverCorrectorRecord& record : receivers.receiverCorrectors()) {
            out << "rcor " << record.name << "|" << record.date.toMSecsSinceEpoch() << "|" << int(record.axis)
                << "|" << record.enabled << "\n";
            for (auto it = record.tablesT.cbegin(); it != record.tablesT.cend(); ++it) {
                // Abscissa and values are parallel lists: entry i of one belongs to entry i of the
                // other, so they must have equal length.
                for (qsizetype i = 0; i < it->values.size(); ++i)
                    out << "T " << it.key() << " " << it->abscissa[i] << " " << it->values[i].real() << " "
                        << it->values[i].imag() << "\n";
            }
        }
        PowerCorrectionManager powers(4, nullptr, nullptr);
        powers.loadPowerCorrector(args[3]);
        for (const PowerCorrectorRecord& record : powers.powerCorrectors()) {
            out << "pcor " << record.name << "|" << record.date.toMSecsSinceEpoch() << "|" << int(record.axis)
                << "\n";
            for (auto it = record.tables.cbegin(); it != record.tables.cend(); ++it) {
                for (const PowerCorrectionPoint& point : *it)
                    out << "P " << it.key() << " " << point.x << " " << point.value << "\n";
            }
        }
        return 0;
    }
    std::fprintf(stderr, "usage: %s write <dir> | read <rcor> <pcor>\n", argv[0]);
    return 2;
}
