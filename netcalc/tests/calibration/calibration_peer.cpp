// Runs one calibration, correction or conversion of this library on data given as JSON and
// writes the result as JSON; the peer script gives the same data to scikit-rf and scipy.
//   calibration_peer <input.json> <output.json>

#include <complex>
#include <fstream>
#include <iostream>
#include <memory>
#include <vector>

#include <QList>
#include <nlohmann/json.hpp>

#include <netcalc/calibration/calibrationdatapool.h>
#include <netcalc/calibration/fullcalibrations.h>
#include <netcalc/calibration/responsecalibrations.h>
#include <netcalc/calibration/unknownthrucalibration.h>
#include <netcalc/corrections/embedding.h>
#include <netcalc/corrections/enhancedresponsecorrection.h>
#include <netcalc/corrections/fulloneportcorrection.h>
#include <netcalc/corrections/fulltwoportcorrection.h>
#include <netcalc/corrections/impedanceportconversion.h>
#include <netcalc/math/alglibcommon.h>
#include <netcalc/math/chirpz.h>
#include <netcalc/standards/databased.h>
#include <netcalc/standards/tract.h>

namespace {

using namespace dud;
using Complex = std::complex<double>;
using ComplexList = QList<Complex>;
using json = nlohmann::json;

// Decodes a complex list stored as separate "re" and "im" arrays. The length comes from "re", so
// "im" must be just as long. A missing key throws and ends up in main().
ComplexList list(const json& value)
{
    const auto& re = value.at("re");
    const auto& im = value.at("im");
    ComplexList result;
    result.reserve(qsizetype(re.size()));
    for (std::size_t i = 0; i < re.size(); ++i)
        result.append(Complex(re[i].get<double>(), im[i].get<double>()));
    return result;
}

// The same data as a std::vector, the form that the data-based standards and the port impedances
// take.
std::vector<Complex> vec(const json& value)
{
    const ComplexList l = list(value);
    return {l.begin(), l.end()};
}

// Inverse of list(): results leave in the layout in which the inputs arrive.
json toJson(const ComplexList& values)
{
    json re = json::array(), im = json::array();
    for (const Complex& v : values) {
        re.push_back(v.real());
        im.push_back(v.imag());
    }
    return {{"re", re}, {"im", im}};
}

class Points : public vna::IFrequencyPoints
{
public:
    explicit Points(std::vector<double> f) : f_(std::move(f)) {}
    int size() const override { return int(f_.size()); }
    double at(int i) const override { return f_[std::size_t(i)]; }

private:
    std::vector<double> f_;
};

// Gives 50 ohm for each port, so the calibrations in this program share one reference impedance.
class Impedance : public calibration::IImpedanceProvider
{
public:
    double impedance(int) const override { return 50.0; }
};

// Stores one list per S-parameter in row order, with r the receiving and c the driving port: for
// two ports s21 is (1, 0), at index 2. The call operators hand out spans into the lists. Assigning
// a new list through at() can leave earlier spans dangling.
class Provider : public vna::IDataProvider
{
public:
    Provider(int ports, int points) : ports_(ports), lists_(std::size_t(ports * ports), ComplexList(points))
    {}
    int portsCount() const override { return ports_; }
    std::span<Complex> operator()(int r, int c) override
    {
        // The lists start as copies of one QList and so share a buffer. The non-const data() below
        // detaches this list first, so writing through the span cannot change its neighbours.
        auto& l = lists_[std::size_t(r * ports_ + c)];
        return {l.data(), std::size_t(l.size())};
    }
    std::span<const Complex> operator()(int r, int c) const override
    {
        const auto& l = lists_[std::size_t(r * ports_ + c)];
        // constData() does not detach, so reading copies nothing.
        return {l.constData(), std::size_t(l.size())};
    }
    ComplexList& at(int r, int c) { return lists_[std::size_t(r * ports_ + c)]; }

private:
    int ports_;
    std::vector<ComplexList> lists_;
};

// A two-port given as {"s11", "s21", "s12", "s22"} lists.
Provider twoPort(const json& value)
{
    // s11 sets the number of points; the other three lists are expected to match it.
    const ComplexList s11 = list(value.at("s11"));
    Provider p(2, int(s11.size()));
    p.at(0, 0) = s11;
    p.at(1, 0) = list(value.at("s21"));
    p.at(0, 1) = list(value.at("s12"));
    p.at(1, 1) = list(value.at("s22"));
    return p;
}

json twoPortJson(Provider& p)
{
    return {{"s11", toJson(p.at(0, 0))},
            {"s21", toJson(p.at(1, 0))},
            {"s12", toJson(p.at(0, 1))},
            {"s22", toJson(p.at(1, 1))}};
}

// Raw readings in the same row and column order as twoPort(), in the type the calibration pool
// takes.
calibration::ReadingGrid grid(const json& value)
{
    calibration::ReadingGrid g(2, 2);
    g(0, 0) = list(value.at("s11"));
    g(1, 0) = list(value.at("s21"));
    g(0, 1) = list(value.at("s12"));
    g(1, 1) = list(value.at("s22"));
    return g;
}

// Holds what one calibration needs: the sweep, the standard definitions and the pool that refers
// to them. Definitions are kept behind unique_ptr so that the addresses given to the pool stay the
// same when the vectors grow.
struct Session
{
    std::vector<double> frequencies;
    calibration::CalibrationDataPool pool;
    std::vector<std::unique_ptr<vna::cstd::OnePortDatabased>> oneStandards;
    std::vector<std::unique_ptr<vna::cstd::TwoPortDatabased>> twoStandards;

    explicit Session(const json& input) : frequencies(input.at("frequencies").get<std::vector<double>>())
    {
        pool.setFrequencies(std::make_shared<Points>(frequencies));
        pool.setImpedanceProvider(std::make_unique<Impedance>());
    }
    int n() const { return int(frequencies.size()); }

    // Ideal values become data-based standard definitions.
    void reflect(int port, calibration::ClassType type, const json& measured, const json& ideal)
    {
        // The ideal values sit on the sweep's own frequencies, one value per point.
        oneStandards.push_back(std::make_unique<vna::cstd::OnePortDatabased>(frequencies, vec(ideal)));
        pool.setOnePortStandard(port, type, oneStandards.back().get(), utils::Segment(0, n()),
                                list(measured));
    }
    // Stores short, open and load for one port. Ports count from 0 here but from 1 in the JSON
    // keys, so port 1 reads "short2" and "short2_ideal".
    void sol(int port, const json& input)
    {
        const std::string p = std::to_string(port + 1);
        reflect(port, calibration::ClassType::Short, input.at("short" + p), input.at("short" + p + "_ideal"));
        reflect(port, calibration::ClassType::Open, input.at("open" + p), input.at("open" + p + "_ideal"));
        reflect(port, calibration::ClassType::Load, input.at("load" + p), input.at("load" + p + "_ideal"));
    }
    const vna::cstd::TwoPortDatabased* thruDefinition(const json& ideal)
    {
        // The order s11, s21, s12, s22 is positional; swapping the middle two would reverse the
        // thru. The session keeps ownership of the returned definition.
        twoStandards.push_back(std::make_unique<vna::cstd::TwoPortDatabased>(
            frequencies, std::vector<std::vector<Complex>>{vec(ideal.at("s11")), vec(ideal.at("s21")),
                                                           vec(ideal.at("s12")), vec(ideal.at("s22"))}));
        return twoStandards.back().get();
    }
};

// Turns a failed calculation into an exception carrying its error text, so that run() can use
// results directly. The value is moved out, not copied.
template <typename T> T require(std::expected<T, calibration::CalibrationErrors>&& value)
{
    if (!value)
        throw std::runtime_error(calibration::calibrationErrorText(value.error()).toStdString());
    return std::move(*value);
}

// Picks one operation by "op" and returns its result as JSON. Each branch builds its own objects
// and returns; failures throw, which leaves reporting and the exit code to main().
json run(const json& input)
{
    const std::string op = input.at("op");
    if (op == "oneport") {
        Session s(input);
        s.sol(0, input);
        const int ports[] = {0};
        // The calibration fills these terms in place, unlike the two-port calculations below,
        // which return new ones.
        vna::ErrorTerms terms(ports, s.n());
        if (auto r = calibration::calculateFullOnePortAndFill(0, s.pool, terms); !r)
            throw std::runtime_error("one-port failed");
        const ComplexList raw = list(input.at("dut"));
        // Sized beforehand, because the correction writes into an existing buffer.
        ComplexList out(raw.size());
        vna::FullOnePortCorrection correction;
        correction.setTerms(&terms);
        if (!correction.apply(0, raw, utils::Segment(0, s.n()), out))
            throw std::runtime_error("correction refused");
        return {{"corrected", toJson(out)}};
    }
    // These four operations share the reflection standards, the device data and the output. They
    // differ in the thru data, the solver and the correction.
    if (op == "enhanced" || op == "twelve" || op == "unknownthru" || op == "multiport") {
        Session s(input);
        s.sol(0, input);
        // The enhanced response corrects reflection at the source port only, so it needs no
        // reflection standards on port 1.
        if (op != "enhanced")
            s.sol(1, input);
        // Sized only to have a valid object; each path below assigns the calculated terms over it.
        vna::ErrorTerms terms(std::vector<int>{0, 1}, s.n());
        if (op == "unknownthru" || op == "multiport") {
            const json& thru = input.at("thru");
            // No ideal values are read for this thru: it is described by its three sets of
            // readings alone, passed in the order t, r, s.
            s.pool.setUnknownThruStandard(0, 1, grid(thru.at("t")), grid(thru.at("r")), grid(thru.at("s")));
            const std::vector<int> ports{0, 1};
            // Both solvers get the same ports and pool, so their results can be compared on equal
            // data.
            terms = require(op == "multiport" ? calibration::calculateFullMultiport(ports, s.pool)
                                              : calibration::calculateSOLR(ports, s.pool));
        } else {
            // The definition lives in the session, which outlasts both the calculation and the
            // correction.
            const auto* definition = s.thruDefinition(input.at("thru_ideal"));
            s.pool.setTwoPortStandard(0, 1, definition, utils::Segment(0, s.n()), grid(input.at("thru")));
            if (op == "enhanced")
                terms = require(calibration::calculateEnhancedResponse(0, std::vector<int>{1}, s.pool));
            else
                terms = require(calibration::calculateFullTwoPort(0, 1, s.pool));
        }
        Provider raw = twoPort(input.at("dut"));
        Provider out(2, s.n());
        if (op == "enhanced") {
            vna::EnhancedResponseCorrection correction;
            correction.setTerms(&terms);
            // The correction takes the source port along with the receiver, while the calculation
            // above listed receivers only.
            const int ports[] = {0, 1};
            if (!correction.apply(0, ports, raw, &out))
                throw std::runtime_error("correction refused");
        } else {
            vna::FullTwoPortCorrection correction;
            correction.setTerms(&terms);
            if (!correction.apply(0, 1, raw, &out))
                throw std::runtime_error("correction refused");
        }
        return {{"corrected", twoPortJson(out)}};
    }
    if (op == "embed") {
        Provider dut = twoPort(input.at("dut"));
        Provider measured = twoPort(input.at("measured"));
        Provider x = twoPort(input.at("x"));
        Provider y = twoPort(input.at("y"));
        // The point count of the device also sets the segment for the measured data, so both must
        // have the same length.
        const int n = int(dut.at(0, 0).size());
        // Fixture x sits at port 0 and y at port 1. The map holds plain pointers, so both networks
        // must outlive the calls below.
        const std::unordered_map<int, const vna::IDataProvider*> fixtures{{0, &x}, {1, &y}};
        // Selects each of the four S-parameters: both ports are paired with themselves and with
        // each other.
        const std::map<int, std::set<int>> all{{0, {0, 1}}, {1, {0, 1}}};
        Provider embedded(2, n), deembedded(2, n);
        // Embedding and de-embedding run on separate inputs and write to separate outputs. Both
        // have to succeed, otherwise neither result is written.
        if (!vna::embedding::performEmbeddingOperation(dut, embedded, utils::Segment(0, n), fixtures, 2, all,
                                                       vna::embedding::Embedding) ||
            !vna::embedding::performEmbeddingOperation(measured, deembedded, utils::Segment(0, n), fixtures,
                                                       2, all, vna::embedding::Deembedding))
            throw std::runtime_error("embedding failed");
        return {{"embedded", twoPortJson(embedded)}, {"deembedded", twoPortJson(deembedded)}};
    }
    if (op == "renorm") {
        Provider s = twoPort(input.at("s"));
        const int n = int(s.at(0, 0).size());
        const std::vector<Complex> zOld = vec(input.at("z_old")), zNew = vec(input.at("z_new"));
        // Each port maps to its old and new impedance, in that order. One complex value per port
        // holds for the whole sweep.
        const vna::impedanceportconversion::PortImpedances impedances{{0, {zOld[0], zNew[0]}},
                                                                      {1, {zOld[1], zNew[1]}}};
        const vna::impedanceportconversion::Selection all{{0, {0, 1}}, {1, {0, 1}}};
        Provider out(2, n);
        const auto result =
            input.at("definition") == "power"
                ? vna::impedanceportconversion::powerWave(s, out, utils::Segment(0, n), 2, impedances, all)
                : vna::impedanceportconversion::travellingWave(s, out, utils::Segment(0, n), 2, impedances,
                                                               all);
        if (!result)
            throw std::runtime_error("renormalization failed");
        return {{"s", twoPortJson(out)}};
    }
    if (op == "offset") {
        // A lossy coaxial offset: its reflection in front of the given loads and its transmission.
        const vna::cstd::CoaxialTract tract(
            {input.at("loss").get<double>(), input.at("delay").get<double>(), input.at("z0").get<double>()});
        const double z = input.at("z").get<double>();
        const std::vector<double> f = input.at("f").get<std::vector<double>>();
        const ComplexList loads = list(input.at("load"));
        ComplexList reflection, transmission;
        for (std::size_t i = 0; i < f.size(); ++i) {
            const vna::cstd::TractParameters line = tract.calculate(f[i]);
            // Loads are taken by frequency index, so the input needs one load for each frequency.
            reflection.append(vna::cstd::offsetReflection(line, loads[qsizetype(i)], z));
            transmission.append(vna::cstd::offsetTransmission(line, z));
        }
        return {{"reflection", toJson(reflection)}, {"transmission", toJson(transmission)}};
    }
    if (op == "czt") {
        const ComplexList x = list(input.at("x"));
        alglib::complex_1d_array in;
        in.setlength(x.size());
        for (qsizetype i = 0; i < x.size(); ++i)
            in[i] = alglibcommon::toAlglib(x[i]);
        // The output length is chosen by the caller through "m" and need not equal the input
        // length.
        ComplexList out(input.at("m").get<int>());
        // The two parameters travel as one-element lists, so that list() can decode them; only the
        // first element is used.
        const ComplexList a = list(input.at("a")), w = list(input.at("w"));
        vna::chirpZTransform(in, out, input.at("offset").get<double>(), a[0], w[0]);
        return {{"X", toJson(out)}};
    }
    throw std::runtime_error("unknown operation " + op);
}

} // namespace

// Returns 0 on success, 1 when reading, calculating or decoding throws, and 2 for a wrong argument
// count, so the calling script can tell these apart.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: calibration_peer <input.json> <output.json>\n";
        return 2;
    }
    try {
        std::ifstream in(argv[1]);
        // An input file that cannot be opened reads as empty, which is not valid JSON, so parse()
        // throws and the error is reported below.
        const json input = json::parse(in);
        const json output = run(input);
        // Opened only after run() has returned, so a failed calculation neither creates nor
        // truncates the output file.
        std::ofstream out(argv[2]);
        out << output.dump();
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "calibration_peer: " << error.what() << '\n';
        return 1;
    }
}
