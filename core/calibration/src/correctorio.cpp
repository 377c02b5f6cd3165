/*
 * Stores a corrector in a binary stream and rebuilds it from one. The layout is a version, the
 * type, calibration details, the port list and the frequency points, followed by six sections of
 * error terms. Nothing in the stream names a section or its length, so write and read have to keep
 * the same order, and the reader derives the sizes from the ports and points it has already read.
 * Reading checks the header before it allocates terms and leaves the final decision to
 * CorrectorFactory. The path overloads add opening the file, and on writing the commit.
 */
#include <dud/core/calibration/correctorio.h>

#include <dud/core/calibration/correctorfactory.h>
#include <dud/core/stimulus/frequencypoints.h>
#include <dud/utils/namedfile.h>

#include <QDataStream>
#include <QFile>
#include <QIODevice>
#include <QLoggingCategory>
#include <dud/utils/savefile.h>
#include <QTimeZone>

#include <algorithm>
#include <set>

namespace dud::core {

namespace {

Q_LOGGING_CATEGORY(correctorLog, "dud.calibration.corrector")

constexpr qint32 fileVersion = 1;
// The tag of "no frequency points" in field 9.
constexpr qint32 noPoints = 3;

// A QDataStream keeps its first error, so one check after several reads covers them all.
bool streamOk(const QDataStream& stream)
{
    return stream.status() == QDataStream::Ok;
}

// The ordered pairs of the pair sections: for each source port a, each other port t: (t, a).
template <class F> void forEachPair(std::span<const int> ports, F&& f)
{
    // For ports {0, 1, 2} the order is (1, 0), (2, 0), (0, 1), (2, 1), (0, 2), (1, 2). Writer and
    // reader both use this function, which keeps their pair sections in step.
    for (int a : ports)
        for (int t : ports)
            if (t != a)
                f(t, a);
}

// An absent term takes up just its flag; a present one is followed by a real and an imaginary part
// per point, without a count.
void writeEntry(QDataStream& stream, bool present, const vna::ErrorTerms::TermList& values)
{
    stream << present;
    if (!present)
        return;
    for (const auto& value : values)
        stream << value.real() << value.imag();
}

// Reads one entry of `points` values; refuses a term larger than what is left of the device
// before allocating it.
bool readEntry(QDataStream& stream, int points, vna::ErrorTerms::TermList& values, bool& present)
{
    present = false;
    stream >> present;
    if (!streamOk(stream))
        return false;
    if (!present)
        return true;
    // Each point takes two doubles of 8 bytes, so 201 points need 3216 bytes. Widening before the
    // multiplication keeps a large point count from overflowing int.
    const qint64 needed = qint64(points) * 16;
    // A sequential device cannot tell how much is still to come, so there the stream status after
    // the loop has to catch a short term.
    if (auto* device = stream.device();
        device && !device->isSequential() && device->bytesAvailable() < needed) {
        stream.setStatus(QDataStream::ReadPastEnd);
        return false;
    }
    values.resize(points);
    for (int i = 0; i < points; ++i) {
        double re = 0.0;
        double im = 0.0;
        stream >> re >> im;
        values[i] = {re, im};
    }
    return streamOk(stream);
}

// A stored port list that the type cannot use makes no corrector.
bool portsFitType(vna::CorrectorType type, std::size_t count)
{
    // One and two ports have full types of their own, so FullNPort starts at three.
    switch (type) {
    case vna::CorrectorType::FullOnePort:
    case vna::CorrectorType::ResponseShort:
    case vna::CorrectorType::ResponseOpen:
    case vna::CorrectorType::ResponseOpenShort:
        return count == 1;
    case vna::CorrectorType::FullTwoPort:
    case vna::CorrectorType::ResponseThru:
        return count == 2;
    case vna::CorrectorType::FullNPort:
        return count >= 3;
    case vna::CorrectorType::EnhancedResponse:
        return count >= 2;
    }
    return false;
}

} // namespace

void CorrectorIO::write(QDataStream& stream, const ICorrector& corrector, TermsType terms,
                        const StimulusFrequencyPoints* adaptedPoints)
{
    // A corrector counts as adapted only if its two accessors return different objects; the
    // addresses are compared, not the values.
    const bool adapted = &corrector.adaptedTerms() != &corrector.originalTerms();
    const bool useAdapted = terms == TermsType::Adapted && adapted && adaptedPoints;
    const vna::ErrorTerms& chosen = useAdapted ? corrector.adaptedTerms() : corrector.originalTerms();
    // Points and terms have to come from the same choice, because the reader takes the length of
    // each term from the number of points.
    const StimulusFrequencyPoints* points = useAdapted ? adaptedPoints : corrector.originalFrequencies();

    stream << fileVersion << static_cast<qint32>(corrector.type()) << QString();
    const auto* meta = corrector.calibrationMeta();
    stream << (meta ? meta->model : QString()) << (meta ? meta->serialNumber : QString());
    stream << static_cast<qint64>(meta ? meta->date.toMSecsSinceEpoch() : QDateTime().toMSecsSinceEpoch());
    const auto ports = corrector.ports();
    stream << static_cast<qint32>(ports.size());
    for (int p : ports)
        stream << static_cast<qint32>(p);
    if (points)
        writeFrequencyPoints(stream, *points);
    else
        stream << noPoints;

    for (int p : ports)
        writeEntry(stream, chosen.hasEdTerm(p), chosen.ed(p));
    for (int p : ports)
        writeEntry(stream, chosen.hasEsTerm(p), chosen.es(p));
    for (int p : ports)
        writeEntry(stream, chosen.hasErTerm(p), chosen.er(p));
    forEachPair(ports, [&](int t, int a) { writeEntry(stream, chosen.hasExTerm(t, a), chosen.ex(t, a)); });
    forEachPair(ports, [&](int t, int a) { writeEntry(stream, chosen.hasEtTerm(t, a), chosen.et(t, a)); });
    forEachPair(ports, [&](int t, int a) { writeEntry(stream, chosen.hasElTerm(t, a), chosen.el(t, a)); });
}

bool CorrectorIO::write(const QString& path, const ICorrector& corrector, TermsType terms,
                        const StimulusFrequencyPoints* adaptedPoints)
{
    utils::SaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(correctorLog).noquote()
            << "Cannot write corrector file" << path << ":" << file.errorString();
        return false;
    }
    QDataStream stream(&file);
    write(stream, corrector, terms, adaptedPoints);
    // After a stream error the commit is not attempted, so incomplete data is not committed.
    if (stream.status() != QDataStream::Ok || !file.commit()) {
        qCWarning(correctorLog).noquote()
            << "Cannot write corrector file" << path << ":" << file.errorString();
        return false;
    }
    return true;
}

// Returns null on any failure. The header is read and checked as a whole, then the terms, and only
// then are the type and its port count judged.
std::unique_ptr<ICorrector> CorrectorIO::read(QDataStream& stream)
{
    qint32 version = 0;
    stream >> version;
    if (!streamOk(stream) || version != fileVersion) {
        qCWarning(correctorLog) << "Incorrect corrector file version";
        return nullptr;
    }
    qint32 type = -1;
    QString reserved;
    ICorrector::CalibrationMeta meta;
    qint64 date = 0;
    qint32 count = 0;
    stream >> type >> reserved >> meta.model >> meta.serialNumber >> date >> count;
    // The count is bounded before it is used to reserve memory and to drive the loop.
    bool valid = streamOk(stream) && count > 0 && count <= MaxPort + 1;
    std::vector<int> ports;
    if (valid) {
        ports.reserve(static_cast<std::size_t>(count));
        std::set<int> seen;
        for (qint32 i = 0; i < count && valid; ++i) {
            qint32 port = -1;
            stream >> port;
            // Each port once: a corrector names a port a single time.
            valid = streamOk(stream) && static_cast<quint32>(port) <= MaxPort && seen.insert(port).second;
            ports.push_back(port);
        }
    }
    std::unique_ptr<StimulusFrequencyPoints> frequencies;
    if (valid) {
        frequencies = readFrequencyPoints(stream);
        valid = frequencies && frequencies->size() > 0 && streamOk(stream);
    }
    if (!valid) {
        qCWarning(correctorLog) << "Error while reading corrector header";
        return nullptr;
    }
    meta.date = QDateTime::fromMSecsSinceEpoch(date, Qt::UTC);

    const int points = frequencies->size();
    // Indexed by port number, so the highest port sets the size: ports {1, 4} need room for 5. The
    // factory later reduces this to the listed ports.
    vna::ErrorTerms terms(*std::max_element(ports.begin(), ports.end()) + 1, points);
    bool ok = true;
    vna::ErrorTerms::TermList values;
    bool present = false;
    // Reads one value list per port and stores it through the given setter. The sections share ok,
    // so after a failure the later ones read nothing more.
    const auto portSection = [&](void (vna::ErrorTerms::*set)(int, vna::ErrorTerms::TermList)) {
        for (int p : ports) {
            if (!ok)
                return;
            ok = readEntry(stream, points, values, present);
            // An absent term is not set, so the factory sees it as missing. The exchange leaves
            // values empty and ready for the next entry.
            if (ok && present)
                (terms.*set)(p, std::exchange(values, {}));
        }
    };
    const auto pairSection = [&](void (vna::ErrorTerms::*set)(int, int, vna::ErrorTerms::TermList)) {
        forEachPair(ports, [&](int t, int a) {
            // This return ends one call only; forEachPair goes on, and the remaining pairs stop
            // here without touching the stream.
            if (!ok)
                return;
            ok = readEntry(stream, points, values, present);
            if (ok && present)
                (terms.*set)(t, a, std::exchange(values, {}));
        });
    };
    // The order Ed, Es, Er, Ex, Et, El is that of the writer. Swapping two sections would still
    // read without an error but put the values into the wrong terms.
    portSection(&vna::ErrorTerms::setEdTerm);
    portSection(&vna::ErrorTerms::setEsTerm);
    portSection(&vna::ErrorTerms::setErTerm);
    pairSection(&vna::ErrorTerms::setExTerm);
    pairSection(&vna::ErrorTerms::setEtTerm);
    pairSection(&vna::ErrorTerms::setElTerm);
    if (!ok || !streamOk(stream)) {
        qCWarning(correctorLog) << "Error while reading corrector terms";
        return nullptr;
    }
    const auto correctorType = vna::correctorTypeFromInt(type);
    // A port count that does not suit the type is refused here, because the factory would, for
    // instance, ignore a second port of a one-port type.
    if (!correctorType || !portsFitType(*correctorType, ports.size()))
        return nullptr;
    auto corrector =
        CorrectorFactory::createCorrector(*correctorType, std::move(frequencies), std::move(terms), ports);
    // The factory returns null if the stream lacked a term that the type requires.
    if (!corrector)
        return nullptr;
    corrector->setCalibrationMeta(std::move(meta));
    return corrector;
}

std::unique_ptr<ICorrector> CorrectorIO::read(const QString& path)
{
    const auto file = utils::openNamedFile(path, utils::fileLimits::correctionFile);
    if (!file)
        return nullptr;
    // The stream only borrows the device; file stays in scope until the read has finished.
    QDataStream stream(file->get());
    return read(stream);
}

} // namespace dud::core
