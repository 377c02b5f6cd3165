/*
 * Models coaxial, non-coaxial and waveguide connectors as objects that announce their own changes.
 * Setters bring a number into range, ignore a value equal to the stored one, store the rest and
 * emit a signal; the base class answers such property signals by recomputing the status. Maps read
 * from files go through the same setters in parseData, while constructors store their arguments as
 * given and compute the status themselves. In the waveguide class width and lower frequency depend
 * on each other, so setting one recomputes the other.
 */
#include <dud/core/calkits/connectorspecification.h>

#include <dud/core/collections/connectorkeys.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace dud::core {

namespace keys = tables::connectorkeys;

namespace {

// Upper bound for clampTo where no real limit exists: it turns infinity into a finite number.
constexpr double largest = std::numeric_limits<double>::max();

// Uses an absolute limit, unlike fuzzyEqual, so a tiny leftover such as 1e-13 counts as zero here.
bool isNull(double x)
{
    return std::abs(x) <= 1e-12;
}

// Equal when |a - b| * 1e12 <= min(|a|, |b|): zero equals only zero.
bool fuzzyEqual(double a, double b)
{
    // The tolerance grows with the values: at 1e9 a difference of 0.0001 gives 1e8 <= 1e9 and is
    // equal, while 0.01 gives 1e10 and is not.
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

double clampTo(double value, double low, double high)
{
    // std::clamp would hand NaN back, because its comparisons with NaN are false; low keeps the
    // stored value a number.
    if (std::isnan(value))
        return low;
    return std::clamp(value, low, high);
}

// QVariant conversion of file text: non-numbers read as 0, text is false only when empty,
// "0" or "false".
double toDouble(const QVariant& value)
{
    bool ok = false;
    const double result = value.toDouble(&ok);
    // The setters still clamp this 0, so an unreadable impedance ends up as 0.001.
    return ok ? result : 0.0;
}

bool toBool(const QVariant& value)
{
    // Text such as "FALSE" is false, but "no" or "0.0" is true. Other types use Qt's own
    // conversion below.
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        return !(text.isEmpty() || text == QLatin1String("0") ||
                 text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0);
    }
    return value.toBool();
}

// Visits entries in the map's key order, not in the order of the file. Unknown keys reach the
// handler too, whose if chain ignores them.
template <class Handler> void forEachKnown(const QMap<QString, QVariant>& data, Handler&& handler)
{
    for (auto it = data.cbegin(); it != data.cend(); ++it)
        handler(it.key(), it.value());
}

} // namespace

// Sets up the reactions but no first status: a virtual call made here would not reach the derived
// validateStatus, so each derived constructor calls it at its end.
BaseConnectorSpecification::BaseConnectorSpecification(const QString& type, bool isGenderless,
                                                       double impedance, double minFreq, double maxFreq)
    : m_type(type), m_isGenderless(isGenderless), m_impedance(impedance), m_minFreq(minFreq),
      m_maxFreq(maxFreq)
{
    // A new validator is applied to the present name at once. setType emits typeChanged only if
    // the name came back different.
    connect(this, &BaseConnectorSpecification::validatorChanged, this, [this] {
        if (m_validator)
            setType(m_validator->makeUnique(m_type));
    });
    const auto validate = [this] { validateStatus(); };
    connect(this, &IConnectorSpecification::typeChanged, this, validate);
    connect(this, &IConnectorSpecification::isGenderlessChanged, this, validate);
    connect(this, &IConnectorSpecification::impedanceChanged, this, validate);
    connect(this, &IConnectorSpecification::minFreqChanged, this, validate);
    connect(this, &IConnectorSpecification::maxFreqChanged, this, validate);
}

BaseConnectorSpecification::~BaseConnectorSpecification() = default;

// An empty name is ignored, so an entry without a value keeps the old name. With a validator the
// stored name may differ from the requested one; read it back after the call.
void BaseConnectorSpecification::setType(const QString& type)
{
    if (type == m_type || type.isEmpty())
        return;
    m_type = m_validator ? m_validator->makeUnique(type) : type;
    emit typeChanged();
}

// Takes ownership. Null is ignored, so a validator can be replaced here but not removed. The
// signal makes the constructor's handler check the current name.
void BaseConnectorSpecification::setValidator(std::unique_ptr<INameValidator> validator)
{
    if (!validator)
        return;
    m_validator = std::move(validator);
    emit validatorChanged();
}

// Reached from validateStatus after property changes; the comparison keeps statusChanged quiet
// while the result stays the same.
void BaseConnectorSpecification::setStatus(ConnectorEnums::Status status)
{
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged();
}

// Coaxial

CoaxialConnectorSpecification::CoaxialConnectorSpecification(const QString& type, bool isGenderless,
                                                             double impedance, double maxFreq)
    : BaseConnectorSpecification(type, isGenderless, impedance, 0.0, maxFreq)
{
    validateStatus();
}

// Zero, negative numbers and NaN become 0.001, and 5000 becomes 1000. Clamping comes before the
// comparison, so setting 5000 twice emits once.
void CoaxialConnectorSpecification::setImpedance(double impedance)
{
    impedance = clampTo(impedance, 0.001, 1000.0);
    if (fuzzyEqual(impedance, m_impedance))
        return;
    m_impedance = impedance;
    emit impedanceChanged();
}

void CoaxialConnectorSpecification::setIsGenderless(bool isGenderless)
{
    if (isGenderless == m_isGenderless)
        return;
    m_isGenderless = isGenderless;
    emit isGenderlessChanged();
}

void CoaxialConnectorSpecification::setMaxFreq(double maxFreq)
{
    maxFreq = clampTo(maxFreq, 0.0, largest);
    if (fuzzyEqual(maxFreq, m_maxFreq))
        return;
    m_maxFreq = maxFreq;
    emit maxFreqChanged();
}

// Keys absent from the map leave their properties untouched. The media key is not handled, since
// the object's class already settles it.
void CoaxialConnectorSpecification::parseData(const QMap<QString, QVariant>& data)
{
    forEachKnown(data, [this](const QString& key, const QVariant& value) {
        if (key == QLatin1String(keys::type))
            setType(value.toString());
        else if (key == QLatin1String(keys::maxFreq))
            setMaxFreq(toDouble(value));
        else if (key == QLatin1String(keys::impedance))
            setImpedance(toDouble(value));
        else if (key == QLatin1String(keys::isGenderless))
            setIsGenderless(toBool(value));
    });
}

// Includes the media number, from which a reader picks the class to create. The lower frequency is
// left out because the constructor fixes it at 0.
QMap<QString, QVariant> CoaxialConnectorSpecification::parseToMap() const
{
    return {{keys::type, m_type},
            {keys::mediaKey, static_cast<int>(media())},
            {keys::isGenderless, m_isGenderless},
            {keys::maxFreq, m_maxFreq},
            {keys::impedance, m_impedance}};
}

// The copy computes its own status in the constructor; the validator and signal connections are
// not passed on.
std::unique_ptr<IConnectorSpecification> CoaxialConnectorSpecification::clone()
{
    return std::make_unique<CoaxialConnectorSpecification>(m_type, m_isGenderless, m_impedance, m_maxFreq);
}

// With the lower limit at 0, fuzzyEqual holds only for an upper limit of exactly 0, so even a very
// small positive maximum is Valid.
void CoaxialConnectorSpecification::validateStatus()
{
    setStatus(fuzzyEqual(m_minFreq, m_maxFreq) ? ConnectorEnums::Status::Invalid
                                               : ConnectorEnums::Status::Valid);
}

// Non-coaxial

NonCoaxialConnectorSpecification::NonCoaxialConnectorSpecification(const QString& type, bool isGenderless,
                                                                   double minFreq, double maxFreq)
    : BaseConnectorSpecification(type, isGenderless, 50.0, minFreq, maxFreq)
{
    validateStatus();
}

void NonCoaxialConnectorSpecification::setIsGenderless(bool isGenderless)
{
    if (isGenderless == m_isGenderless)
        return;
    m_isGenderless = isGenderless;
    emit isGenderlessChanged();
}

// Keeps the minimum from passing the maximum. With 1 and 5 stored, setting 8 first calls
// setMaxFreq(8), which finds the old minimum 1 below 8 and does not call back; then the minimum
// becomes 8. The limits are now equal, so the status turns Invalid.
void NonCoaxialConnectorSpecification::setMinFreq(double minFreq)
{
    minFreq = clampTo(minFreq, 0.0, largest);
    if (fuzzyEqual(minFreq, m_minFreq))
        return;
    if (minFreq > m_maxFreq)
        setMaxFreq(minFreq);
    m_minFreq = minFreq;
    emit minFreqChanged();
}

// Mirror of setMinFreq. With 3 and 5 stored, setting 2 first lowers the minimum to 2, then the
// maximum. Moving the other limit first keeps the pair in order while its signal goes out.
void NonCoaxialConnectorSpecification::setMaxFreq(double maxFreq)
{
    maxFreq = clampTo(maxFreq, 0.0, largest);
    if (fuzzyEqual(maxFreq, m_maxFreq))
        return;
    if (m_minFreq > maxFreq)
        setMinFreq(maxFreq);
    m_maxFreq = maxFreq;
    emit maxFreqChanged();
}

// If the map holds a minimum of 8 and a maximum of 5, the key visited last wins for both: 8 and 8,
// or 5 and 5.
void NonCoaxialConnectorSpecification::parseData(const QMap<QString, QVariant>& data)
{
    forEachKnown(data, [this](const QString& key, const QVariant& value) {
        if (key == QLatin1String(keys::type))
            setType(value.toString());
        else if (key == QLatin1String(keys::minFreq))
            setMinFreq(toDouble(value));
        else if (key == QLatin1String(keys::maxFreq))
            setMaxFreq(toDouble(value));
        else if (key == QLatin1String(keys::isGenderless))
            setIsGenderless(toBool(value));
    });
}

// Impedance is not written, as the constructor sets it to 50.
QMap<QString, QVariant> NonCoaxialConnectorSpecification::parseToMap() const
{
    return {{keys::type, m_type},
            {keys::mediaKey, static_cast<int>(media())},
            {keys::isGenderless, m_isGenderless},
            {keys::minFreq, m_minFreq},
            {keys::maxFreq, m_maxFreq}};
}

std::unique_ptr<IConnectorSpecification> NonCoaxialConnectorSpecification::clone()
{
    return std::make_unique<NonCoaxialConnectorSpecification>(m_type, m_isGenderless, m_minFreq, m_maxFreq);
}

// Stricter than the coaxial rule: a lower limit of zero is Invalid here as well, not just equal
// limits.
void NonCoaxialConnectorSpecification::validateStatus()
{
    const bool invalid = fuzzyEqual(m_minFreq, m_maxFreq) || isNull(m_minFreq) || isNull(m_maxFreq);
    setStatus(invalid ? ConnectorEnums::Status::Invalid : ConnectorEnums::Status::Valid);
}

// Waveguide

WaveguideConnectorSpecification::WaveguideConnectorSpecification(const QString& type, double width,
                                                                 double height, double minFreq)
    : BaseConnectorSpecification(type, true, 1.0, minFreq, calculateMaxFreq(minFreq)), m_width(width),
      m_height(height)
{
    // Width and lower frequency are both stored as passed, without deriving one from the other.
    validateStatus();
}

// Returns -1 as a marker when the width is practically zero. applyWidth keeps widths at 1e-6 or
// more, but the constructor does not clamp.
double WaveguideConnectorSpecification::heightWidthRatio() const
{
    if (std::abs(m_width) <= 1e-12)
        return -1.0;
    return m_height / m_width;
}

// Serves both directions, since y = k / x also means x = k / y: 0.01 gives 14989622900, and that
// gives 0.01 again. The negated test sends NaN to 0 too.
double WaveguideConnectorSpecification::calculateDependentValues(double x)
{
    if (!(x > 0.0))
        return 0.0;
    return 149896229.0 / x;
}

// Runs while the base class is still being constructed, so it must not read members. Doubling a
// huge value gives infinity, which the clamp brings back.
double WaveguideConnectorSpecification::calculateMaxFreq(double minFreq)
{
    return clampTo(2.0 * minFreq, 0.0, largest);
}

// Changes the width alone and reports whether it changed; the caller decides about the frequency.
bool WaveguideConnectorSpecification::applyWidth(double width)
{
    width = clampTo(width, 1e-6, largest);
    if (fuzzyEqual(width, m_width))
        return false;
    m_width = width;
    emit widthChanged();
    return true;
}

bool WaveguideConnectorSpecification::applyMinFreq(double minFreq)
{
    minFreq = clampTo(minFreq, 0.0, largest);
    if (fuzzyEqual(minFreq, m_minFreq))
        return false;
    // Both limits are stored before either signal, so listeners and validateStatus see a matching
    // pair.
    m_minFreq = minFreq;
    m_maxFreq = calculateMaxFreq(minFreq);
    emit minFreqChanged();
    emit maxFreqChanged();
    return true;
}

// The flag names the side that was just set. Calling the apply methods instead of the setters ends
// the exchange after one step; the setters would call back here.
void WaveguideConnectorSpecification::updateDependency(DependencyFlag flag)
{
    if (flag == DependencyFlag::FromWidth)
        applyMinFreq(calculateDependentValues(m_width));
    else
        applyWidth(calculateDependentValues(m_minFreq));
}

// Setting 0.02 gives a lower frequency of 7494811450 and an upper one of 14989622900.
void WaveguideConnectorSpecification::setWidth(double width)
{
    if (applyWidth(width))
        updateDependency(DependencyFlag::FromWidth);
}

// A frequency of 0 yields a dependent width of 0, which applyWidth raises to 1e-6; the status is
// then Invalid.
void WaveguideConnectorSpecification::setMinFreq(double minFreq)
{
    if (applyMinFreq(minFreq))
        updateDependency(DependencyFlag::FromMinFreq);
}

// Height has no part in the link between width and frequency.
void WaveguideConnectorSpecification::setHeight(double height)
{
    height = clampTo(height, 1e-6, largest);
    if (fuzzyEqual(height, m_height))
        return;
    m_height = height;
    emit heightChanged();
}

// No frequency is read: setWidth derives it when the width changes.
void WaveguideConnectorSpecification::parseData(const QMap<QString, QVariant>& data)
{
    forEachKnown(data, [this](const QString& key, const QVariant& value) {
        if (key == QLatin1String(keys::type))
            setType(value.toString());
        else if (key == QLatin1String(keys::width))
            setWidth(toDouble(value));
        else if (key == QLatin1String(keys::height))
            setHeight(toDouble(value));
    });
}

QMap<QString, QVariant> WaveguideConnectorSpecification::parseToMap() const
{
    return {{keys::type, m_type},
            {keys::mediaKey, static_cast<int>(media())},
            {keys::width, m_width},
            {keys::height, m_height}};
}

// Hands over the stored frequency, because the constructor would not derive it from the width.
std::unique_ptr<IConnectorSpecification> WaveguideConnectorSpecification::clone()
{
    return std::make_unique<WaveguideConnectorSpecification>(m_type, m_width, m_height, m_minFreq);
}

// The upper limit is twice the lower, so the two match when both are 0, or when both sit at the
// largest double.
void WaveguideConnectorSpecification::validateStatus()
{
    setStatus(fuzzyEqual(m_minFreq, m_maxFreq) ? ConnectorEnums::Status::Invalid
                                               : ConnectorEnums::Status::Valid);
}

} // namespace dud::core

#include <dud/core/calkits/moc_connectorspecification.cpp>
