// Every analyzer model of the model table through the built program, as a user picks it: the demo analyzer of
// the model and the same model emulated on the bench's simulated USB bus, each in the default state, measure the
// bench's device from the first sweep after they were chosen, with the system correction on and off; once
// corrected, the two read the same device. One program per family group switches from analyzer to analyzer by
// recalling a state that names it, as a stored state brings its analyzer back.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <JlCompress.h>

#include <gtest/gtest.h>

#include "programend.h"

#include <progress_deadline.h>
#include <test_env.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#ifdef ZADUDO_PROGRAM

namespace model_table {

constexpr int replyDeadlineMs = 60000;

// One model of the model table and the transmission read beside S11. The factory correction of the multiport
// families corrects each port by itself (a one-port correction per port), where the demo analyzers with complete
// receivers correct every port pair: the two read S11 alike where the device lets little through to the other
// ports, and the transmission tells where that is. The models whose receivers do not reach every port correct
// the transmissions their source port reaches with an enhanced response, demo and USB alike: the two read it
// alike.
struct TableModel
{
    const char* model;
    bool onePortFactory;
    const char* transmission; // none on one port
};

struct ModelGroup
{
    const char* name;
    std::vector<TableModel> models;
};

// How near the corrected traces of one model's demo and USB analyzers come: the demo's factory correction
// leaves its residue (a thousandth on directivity and match, two on tracking), the instrument's its tables'
// interpolation between their frequencies, and the bench's noise differs between the two.
constexpr double agreement = 0.008;
// Where a one-port correction is compared: where the device's transmission stays below this (a third of the
// points at least, the filter's pass band being the rest).
constexpr double isolated = 0.1;

// The 53 models in four groups of about the same time: each connection of a multiport family's analyzer waits
// the 6 s its binder gives the instrument to start.
const ModelGroup modelGroups[] = {
    {"RavuviAndReflectometers",
     {{"hb6382", true, "S21"}, {"hb3725", true, "S21"}, {"hb4531", true, "S21"}, {"hb8157", true, "S21"},
      {"hb9146", true, "S21"}, {"hb6814", true, "S21"}, {"hb2693", true, "S21"}, {"hb9352", true, "S21"},
      {"hb6248", true, "S21"}, {"zek29", false, nullptr}, {"zek625", false, nullptr}, {"zek703", false, nullptr},
      {"zuvi486d", false, nullptr}}},
    {"RavuviPelvarAndOthers",
     {{"hb7513", true, "S21"}, {"hb3167", true, "S21"}, {"hb1836", true, "S21"}, {"hb9382", true, "S21"},
      {"hb7293", true, "S21"}, {"tyc5471", true, "S21"}, {"tyc7293", true, "S21"}, {"tyc8725", true, "S21"},
      {"tyc9253", true, "S21"}, {"zuvi2", false, nullptr}, {"zuvi73", false, nullptr}, {"zuvi371", false, nullptr},
      {"vi4817", false, "S21"}, {"qa2857", false, "S21"}}},
    {"PelvarZE3146AndFyType",
     {{"nolt5471", true, "S21"}, {"nolt8725", true, "S21"}, {"nolt9253", true, "S21"}, {"lof3146_4", true, "S21"},
      {"lof3146_6", true, "S21"}, {"lof3146_8", true, "S21"}, {"lof3146_10", true, "S21"},
      {"lof3146_12", true, "S21"}, {"lof3146_14", true, "S21"}, {"tav8623", false, "S31"},
      {"gok3168", false, "S21"}, {"kesh7364", false, "S21"}, {"kesh4817", false, "S21"}}},
    {"UxAndFyType",
     {{"lof3146_16", true, "S21"}, {"lof3804", true, "S21"}, {"lof3806", true, "S21"}, {"lof3808", true, "S21"},
      {"lof3810", true, "S21"}, {"lof3812", true, "S21"}, {"lof3814", true, "S21"}, {"lof3816", true, "S21"},
      {"kesh3168", false, "S21"}, {"kesh8725", false, "S21"}, {"olp7364", false, "S21"}, {"jom7364", false, "S21"},
      {"jom4817", false, "S21"}}},
};

using Trace = std::vector<std::complex<double>>;

// What one analyzer read: S11 of its first sweep with the system correction on (and S21 beside it where asked),
// then S11 of one with it off.
struct Reading
{
    Trace corrected;
    Trace transmission;
    Trace raw;
};

class ModelTable : public ::testing::TestWithParam<ModelGroup>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(states.isValid());
    }

    void TearDown() override
    {
        if (HasFailure())
            std::cerr << "The program said:\n" << process.readAll().toStdString().substr(0, 20000) << '\n';
        if (process.state() != QProcess::NotRunning)
            dud::core::test::terminateInOrder(process);
    }

    static unsigned serialOf(std::size_t index) { return 5001 + static_cast<unsigned>(index); }

    // The bench as it ships (its sensors and demo modules, noise on) with every model of the group on its USB bus;
    // the program starts on the demo hb6382.
    void startProgram()
    {
        QString usb;
        for (std::size_t i = 0; i < GetParam().models.size(); ++i) {
            if (!usb.isEmpty())
                usb += QStringLiteral(", ");
            usb += QStringLiteral(R"({"model": "%1", "serial": %2})")
                       .arg(QString::fromLatin1(GetParam().models[i].model))
                       .arg(serialOf(i));
        }
        const QString bench = home.filePath("bench.json");
        {
            QFile file(bench);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QStringLiteral(R"({"speed": 0, "usb": [%1]})").arg(usb).toUtf8());
        }
        port = dud::core::test::freePort();
        ASSERT_NE(port, 0);
        process.setProcessEnvironment(dud::core::test::programEnvironment(home, bench));
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(ZADUDO_PROGRAM), {"--model-name", "hb6382", "--simulate", "--socket-server",
                                                       "on", "--socket-port", QString::number(port)});
        ASSERT_TRUE(process.waitForStarted(10000));
        ASSERT_TRUE(dud::core::test::connectOnceListening(socket, port, process));
        socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        ASSERT_TRUE(waitReady());
        ASSERT_EQ(query("*OPC?"), "1");
        ASSERT_EQ(errors(), std::vector<int>{});
    }

    bool waitReady()
    {
        return dud::test::waitUntil(
            [&] { return process.state() != QProcess::Running || query("SYST:READ?") == "1"; }, 60000) &&
               process.state() == QProcess::Running;
    }

    void send(const std::string& line)
    {
        socket.write(QByteArray::fromStdString(line) + '\n');
        socket.flush();
    }

    std::string query(const std::string& line)
    {
        send(line);
        QByteArray reply;
        // The reply may take as long as the program works on it (see ProgressDeadline).
        dud::test::ProgressDeadline deadline(process.processId(), replyDeadlineMs);
        while (!reply.endsWith('\n')) {
            const int left = deadline.nextWaitMs();
            if (left <= 0 || (socket.bytesAvailable() == 0 && socket.state() != QAbstractSocket::ConnectedState))
                return "(no reply within the deadline)";
            if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(left))
                continue;
            reply += socket.readAll();
        }
        return reply.trimmed().toStdString();
    }

    std::vector<int> errors()
    {
        std::vector<int> codes;
        for (int i = 0; i < 20; ++i) {
            const std::string reply = query("SYST:ERR?");
            bool ok = false;
            const int code = QString::fromStdString(reply).section(',', 0, 0).toInt(&ok);
            if (!ok) {
                codes.push_back(999999);
                break;
            }
            if (code == 0)
                break;
            codes.push_back(code);
        }
        return codes;
    }

    // The complex values of a reply of real and imaginary parts.
    static Trace complexOf(const std::string& reply)
    {
        const QList<QByteArray> parts = QByteArray::fromStdString(reply).split(',');
        Trace values;
        for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
            values.emplace_back(parts[i].trimmed().toDouble(), parts[i + 1].trimmed().toDouble());
        return values;
    }

    // The state the program saved at start: what every analyzer's state is made from.
    void keepBaseState()
    {
        baseArchive = states.filePath("base.sta");
        send("MMEM:STOR:STAT '" + baseArchive.toStdString() + "'");
        ASSERT_EQ(errors(), std::vector<int>{});
        ASSERT_TRUE(QFile::exists(baseArchive));
    }

    // A state archive that names the analyzer, the rest as the base state holds it: the analyzer's group as the
    // default state keeps it, written into the state's own group.
    QString stateNaming(const std::string& model, std::optional<unsigned> serial)
    {
        const QString name = QString::fromStdString(model) + (serial ? QStringLiteral("-usb") : QStringLiteral("-demo"));
        const QString folder = states.filePath(name);
        QDir(folder).removeRecursively();
        EXPECT_FALSE(JlCompress::extractDir(baseArchive, folder).isEmpty());
        QFile in(folder + "/state.ini");
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        QByteArray text = in.readAll();
        QByteArray named = "[Core]\ndevices\\device_info\\model=" + QByteArray::fromStdString(model) + '\n';
        if (serial) {
            const QByteArray number = QByteArray::number(*serial);
            named += "devices\\device_info\\kind=usb\ndevices\\device_info\\serial=" + number +
                     "\ndevices\\device_info\\serial_value=" + number + '\n';
        } else {
            named += "devices\\device_info\\kind=demo\ndevices\\device_info\\serial=00000000\n"
                     "devices\\device_info\\listed=true\n";
        }
        EXPECT_TRUE(text.startsWith("[Core]\n")) << text.left(200).toStdString();
        text.replace(0, int(std::strlen("[Core]\n")), named);
        in.close();
        QFile out(folder + "/state.ini");
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text);
        out.close();
        const QString archive = states.filePath(name + ".sta");
        EXPECT_TRUE(JlCompress::compressDir(archive, folder, true));
        return archive;
    }

    // Selects the analyzer through its state, presets the default state and reads S11 of the first sweep with
    // the system correction on, then of one with it off.
    std::optional<Reading> measure(const std::string& model, std::optional<unsigned> serial, const char* transmission)
    {
        const QString archive = stateNaming(model, serial);
        send("MMEM:LOAD:STAT '" + archive.toStdString() + "'");
        if (query("*OPC?") != "1" || !waitReady())
            return std::nullopt;
        EXPECT_EQ(errors(), std::vector<int>{});
        const std::string identity = query("*IDN?");
        EXPECT_NE(identity.find(model), std::string::npos) << identity;
        if (serial) {
            EXPECT_NE(identity.find(std::to_string(*serial)), std::string::npos) << identity;
        }
        send("*RST");
        if (query("*OPC?") != "1")
            return std::nullopt;
        EXPECT_EQ(query("SYST:CORR?"), "1");
        if (transmission)
            send(std::string("CALC1:PAR:COUN 2;:CALC1:PAR2:DEF ") + transmission);
        send("CALC1:PAR1:DEF S11;:TRIG:SOUR BUS;:INIT:CONT ON");
        send("TRIG:SING");
        if (query("*OPC?") != "1")
            return std::nullopt;
        Reading reading;
        reading.corrected = complexOf(query("CALC1:TRAC1:DATA:SDAT?"));
        if (transmission)
            reading.transmission = complexOf(query("CALC1:TRAC2:DATA:SDAT?"));
        send("SYST:CORR OFF;:TRIG:SING");
        if (query("*OPC?") != "1")
            return std::nullopt;
        reading.raw = complexOf(query("CALC1:TRAC1:DATA:SDAT?"));
        send("SYST:CORR ON");
        EXPECT_EQ(errors(), std::vector<int>{});
        return reading;
    }

    QTemporaryDir home;
    QTemporaryDir states;
    QProcess process;
    quint16 port = 0;
    QTcpSocket socket;
    QString baseArchive;
};

double largest(const Trace& trace)
{
    double most = 0.0;
    for (const auto& z : trace)
        most = std::max(most, std::isfinite(std::abs(z)) ? std::abs(z) : 1e300);
    return most;
}

// Every model of the group, demo and USB: both read the device from their first sweep (neither zeros nor what the
// raw ratios are), the raw ratios with the correction off, and the two corrected traces agree (S11, and the
// transmission an enhanced response corrects); where the factory correction is one-port, S11 agrees where the
// device lets little through, and elsewhere by what the other port's load match makes of the transmission (at
// most a fifth of |S21|^2).
TEST_P(ModelTable, EveryModelMeasuresTheBenchsDeviceAsItsDemoAnalyzerDoes)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NO_FATAL_FAILURE(keepBaseState());
    for (std::size_t i = 0; i < GetParam().models.size(); ++i) {
        const TableModel& row = GetParam().models[i];
        SCOPED_TRACE(row.model);
        std::vector<Reading> readings;
        for (const std::optional<unsigned> serial : {std::optional<unsigned>{}, std::optional(serialOf(i))}) {
            SCOPED_TRACE(serial ? "USB" : "demo");
            const std::optional<Reading> reading = measure(row.model, serial, row.transmission);
            ASSERT_TRUE(reading) << "no answer";
            ASSERT_FALSE(reading->corrected.empty());
            ASSERT_EQ(reading->corrected.size(), reading->raw.size());
            EXPECT_GT(largest(reading->corrected), 0.05);
            EXPECT_LT(largest(reading->corrected), 1.05);
            EXPECT_GT(largest(reading->raw), 0.01);
            Trace difference;
            for (std::size_t k = 0; k < reading->raw.size(); ++k)
                difference.push_back(reading->corrected[k] - reading->raw[k]);
            EXPECT_GT(largest(difference), 0.01) << "the correction changed nothing";
            if (row.transmission) {
                ASSERT_EQ(reading->transmission.size(), reading->corrected.size());
            }
            readings.push_back(*reading);
        }
        ASSERT_EQ(readings.size(), 2u);
        const Reading& demo = readings[0];
        const Reading& usb = readings[1];
        ASSERT_EQ(demo.corrected.size(), usb.corrected.size());
        std::size_t compared = 0;
        for (std::size_t k = 0; k < demo.corrected.size(); ++k) {
            const double apart = std::abs(usb.corrected[k] - demo.corrected[k]);
            const double through = row.onePortFactory ? std::norm(demo.transmission[k]) : 0.0;
            if (!row.onePortFactory || std::sqrt(through) < isolated) {
                ++compared;
                EXPECT_LT(apart, agreement) << "point " << k << ": demo " << demo.corrected[k] << ", USB "
                                            << usb.corrected[k];
            } else {
                EXPECT_LT(apart, agreement + 0.2 * through) << "point " << k << " (|S21| " << std::sqrt(through)
                                                            << "): demo " << demo.corrected[k] << ", USB "
                                                            << usb.corrected[k];
            }
        }
        EXPECT_GT(compared, demo.corrected.size() / 3);
        if (row.transmission && !row.onePortFactory) {
            SCOPED_TRACE(row.transmission);
            for (std::size_t k = 0; k < demo.transmission.size(); ++k)
                EXPECT_LT(std::abs(usb.transmission[k] - demo.transmission[k]), agreement)
                    << "point " << k << ": demo " << demo.transmission[k] << ", USB " << usb.transmission[k];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Models, ModelTable, ::testing::ValuesIn(modelGroups),
                         [](const ::testing::TestParamInfo<ModelGroup>& info) { return std::string(info.param.name); });

} // namespace model_table

#endif // ZADUDO_PROGRAM
