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

#include <dud/devices/sim/signalmodel.h>
#include <model_records.h>
#include <multiport_factory.h>

#include <test_env.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#ifdef ZADUDO_PROGRAM

namespace model_table {

constexpr int replyDeadlineMs = 60000;

// One model of the model table and the port pairs it measures: every pair of ports 1 and 2 on the analyzers
// with a source at both, S11 and S21 on those with a source at port 1 alone, the reflections of the source
// ports and the transmissions they reach on the four-port FY model, S11 alone on one port. The factory
// correction of the multiport families corrects each port's reflection by itself and each transmission by the
// test factor of its receiving port, so that what it leaves is the other ports' load match; the demo
// analyzers with complete receivers correct every port pair. The models whose receivers do not reach every
// port correct the transmissions their source port reaches with an enhanced response, demo and USB alike: the
// two read them alike.
struct TableModel
{
    const char* model;
    bool multiportFactory;
    std::vector<const char*> pairs; // S11 first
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

const std::vector<const char*> twoPorts{"S11", "S21", "S12", "S22"};
const std::vector<const char*> onePath{"S11", "S21"};
const std::vector<const char*> onePort{"S11"};
const std::vector<const char*> fourPortFy{"S11", "S31", "S41", "S22", "S32", "S42"};

// The 53 models in four groups of about the same time: each connection of a multiport family's analyzer waits
// the 6 s its binder gives the instrument to start.
const ModelGroup modelGroups[] = {
    {"RavuviAndReflectometers",
     {{"hb6382", true, twoPorts},
      {"hb3725", true, twoPorts},
      {"hb4531", true, twoPorts},
      {"hb8157", true, twoPorts},
      {"hb9146", true, twoPorts},
      {"hb6814", true, twoPorts},
      {"hb2693", true, twoPorts},
      {"hb9352", true, twoPorts},
      {"hb6248", true, twoPorts},
      {"zek29", false, onePort},
      {"zek625", false, onePort},
      {"zek703", false, onePort},
      {"zuvi486d", false, onePort}}},
    {"RavuviPelvarAndOthers",
     {{"hb7513", true, twoPorts},
      {"hb3167", true, twoPorts},
      {"hb1836", true, twoPorts},
      {"hb9382", true, twoPorts},
      {"hb7293", true, twoPorts},
      {"tyc5471", true, twoPorts},
      {"tyc7293", true, twoPorts},
      {"tyc8725", true, twoPorts},
      {"tyc9253", true, twoPorts},
      {"zuvi2", false, onePort},
      {"zuvi73", false, onePort},
      {"zuvi371", false, onePort},
      {"vi4817", false, onePath},
      {"qa2857", false, onePath}}},
    {"PelvarZE3146AndFyType",
     {{"nolt5471", true, twoPorts},
      {"nolt8725", true, twoPorts},
      {"nolt9253", true, twoPorts},
      {"lof3146_4", true, twoPorts},
      {"lof3146_6", true, twoPorts},
      {"lof3146_8", true, twoPorts},
      {"lof3146_10", true, twoPorts},
      {"lof3146_12", true, twoPorts},
      {"lof3146_14", true, twoPorts},
      {"tav8623", false, fourPortFy},
      {"gok3168", false, onePath},
      {"kesh7364", false, onePath},
      {"kesh4817", false, onePath}}},
    {"UxAndFyType",
     {{"lof3146_16", true, twoPorts},
      {"lof3804", true, twoPorts},
      {"lof3806", true, twoPorts},
      {"lof3808", true, twoPorts},
      {"lof3810", true, twoPorts},
      {"lof3812", true, twoPorts},
      {"lof3814", true, twoPorts},
      {"lof3816", true, twoPorts},
      {"kesh3168", false, onePath},
      {"kesh8725", false, onePath},
      {"olp7364", false, onePath},
      {"jom7364", false, onePath},
      {"jom4817", false, onePath}}},
};

using Trace = std::vector<std::complex<double>>;

// What one analyzer read: every pair of its first sweep with the system correction on, in the row's order,
// with the sweep's frequencies and the analyzer's port count, then S11 of one with the correction off.
struct Reading
{
    std::vector<Trace> corrected;
    std::vector<double> frequencies;
    int ports = 0;
    Trace raw;
};

// The receiver and source port (from 0) of a pair's name "Srs".
std::pair<int, int> portsOf(const char* pair)
{
    return {pair[1] - '1', pair[2] - '1'};
}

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
            std::cerr << "The program said:\n"
                      << dud::core::test::outputTail(QString::fromLocal8Bit(programOutput.take())) << '\n';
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

    void send(const std::string& line) { dud::core::test::sendLine(socket, line); }

    std::string query(const std::string& line)
    {
        send(line);
        return dud::core::test::awaitReply(socket, process, programOutput, replyDeadlineMs)
            .value_or("(no reply within the deadline)");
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

    // The selected analyzer's limits as a client reads them are those of its model's record in the model table.
    void expectTheLimitsOfTheRecord(const std::string& model)
    {
        const auto& records = dud::test::emulatedModelRecords();
        const auto record = std::ranges::find_if(records, [&](const auto& r) { return model == r.model; });
        ASSERT_NE(record, records.end()) << model;
        // The program's real form: sign, one digit, ten decimals, the exponent.
        const auto real = [](double value) {
            char text[32];
            std::snprintf(text, sizeof text, "%+.10E", value);
            return std::string(text);
        };
        EXPECT_EQ(query("SERV:SWE:FREQ:MIN?;MAX?;:SERV:SWE:POW:MIN?;MAX?"),
                  real(record->minFrequency) + ";" + real(record->maxFrequency) + ";" + real(record->minPower) + ";" +
                      real(record->maxPower));
    }

    // Selects the analyzer through its state, presets the default state and reads every pair of the first
    // sweep with the system correction on, then S11 of one with it off.
    std::optional<Reading> measure(const TableModel& row, std::optional<unsigned> serial)
    {
        const QString archive = stateNaming(row.model, serial);
        send("MMEM:LOAD:STAT '" + archive.toStdString() + "'");
        if (query("*OPC?") != "1" || !waitReady())
            return std::nullopt;
        EXPECT_EQ(errors(), std::vector<int>{});
        const std::string identity = query("*IDN?");
        EXPECT_NE(identity.find(row.model), std::string::npos) << identity;
        if (serial) {
            EXPECT_NE(identity.find(std::to_string(*serial)), std::string::npos) << identity;
        }
        expectTheLimitsOfTheRecord(row.model);
        send("*RST");
        if (query("*OPC?") != "1")
            return std::nullopt;
        EXPECT_EQ(query("SYST:CORR?"), "1");
        std::string define = "CALC1:PAR:COUN " + std::to_string(row.pairs.size());
        for (std::size_t p = 0; p < row.pairs.size(); ++p)
            define += ";:CALC1:PAR" + std::to_string(p + 1) + ":DEF " + row.pairs[p];
        send(define);
        send("TRIG:SOUR BUS;:INIT:CONT ON");
        send("TRIG:SING");
        if (query("*OPC?") != "1")
            return std::nullopt;
        Reading reading;
        for (std::size_t p = 0; p < row.pairs.size(); ++p)
            reading.corrected.push_back(
                complexOf(query("CALC1:TRAC" + std::to_string(p + 1) + ":DATA:SDAT?")));
        for (const QByteArray& part : QByteArray::fromStdString(query("SENS1:FREQ:DATA?")).split(','))
            reading.frequencies.push_back(part.trimmed().toDouble());
        reading.ports = std::atoi(query("SERV:PORT:COUN?").c_str());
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
    dud::core::test::ProgramOutput programOutput{process};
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

// Every model of the group, demo and USB: both read the device from their first sweep (neither zeros nor what
// the raw ratios are), the raw ratios with the correction off, and every pair they measure agrees once
// corrected. An analyzer of the multiport families reads every pair as its correction makes it of the bench's
// device through its own error boxes (worked out from the simulation alone: the other ports' load match
// stays), and its demo twin, which corrects every pair, the device itself; the other models' demo and USB
// analyzers read alike.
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
            const std::optional<Reading> reading = measure(row, serial);
            ASSERT_TRUE(reading) << "no answer";
            ASSERT_EQ(reading->corrected.size(), row.pairs.size());
            const Trace& s11 = reading->corrected.front();
            ASSERT_FALSE(s11.empty());
            ASSERT_EQ(s11.size(), reading->raw.size());
            ASSERT_EQ(s11.size(), reading->frequencies.size());
            for (std::size_t p = 0; p < row.pairs.size(); ++p) {
                SCOPED_TRACE(row.pairs[p]);
                ASSERT_EQ(reading->corrected[p].size(), s11.size());
                EXPECT_LT(largest(reading->corrected[p]), 1.05);
            }
            EXPECT_GT(largest(s11), 0.05);
            EXPECT_GT(largest(reading->raw), 0.01);
            Trace difference;
            for (std::size_t k = 0; k < reading->raw.size(); ++k)
                difference.push_back(s11[k] - reading->raw[k]);
            EXPECT_GT(largest(difference), 0.01) << "the correction changed nothing";
            readings.push_back(*reading);
        }
        ASSERT_EQ(readings.size(), 2u);
        const Reading& demo = readings[0];
        const Reading& usb = readings[1];
        ASSERT_EQ(demo.frequencies, usb.frequencies);
        ASSERT_EQ(demo.ports, usb.ports);
        const dud::devices::sim::SignalModel bench(usb.ports);
        for (std::size_t p = 0; p < row.pairs.size(); ++p) {
            SCOPED_TRACE(row.pairs[p]);
            const auto [receiver, source] = portsOf(row.pairs[p]);
            for (std::size_t k = 0; k < usb.frequencies.size(); ++k) {
                const std::complex<double> d = demo.corrected[p][k];
                const std::complex<double> u = usb.corrected[p][k];
                if (!row.multiportFactory) {
                    EXPECT_LT(std::abs(u - d), agreement) << "point " << k << ": demo " << d << ", USB " << u;
                    continue;
                }
                const double f = usb.frequencies[k];
                const std::complex<double> expected =
                    dud::test::multiportFactoryReading(bench, receiver, source, f);
                const std::complex<double> device = bench.deviceUnderTest(f)(receiver, source);
                EXPECT_LT(std::abs(u - expected), agreement)
                    << "point " << k << ": USB " << u << ", its kind reads " << expected
                    << " of the device's " << device;
                EXPECT_LT(std::abs(d - device), agreement)
                    << "point " << k << ": demo " << d << ", device " << device;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Models, ModelTable, ::testing::ValuesIn(modelGroups),
                         [](const ::testing::TestParamInfo<ModelGroup>& info) { return std::string(info.param.name); });

} // namespace model_table

#endif // ZADUDO_PROGRAM
