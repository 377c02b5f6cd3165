/*
 * Ties the segment sweep together: it owns the controller, which holds the rows and the shared
 * settings, and the view and table model built on it. Other forms of the sweep, such as the
 * abscissa, the frequency points and the SDK stimulus, are built on request from the controller's
 * current state. Saving writes the controller's settings and rows, then lets the view and the
 * model add theirs. Recall gathers a complete snapshot before it asks the controller to load it,
 * and then follows the same order. Short tables are stored as a settings array, longer ones as one
 * packed text.
 */
#include <dud/core/stimulus/segmentstimulus.h>

#include <dud/core/stimulus/powerselector.h>
#include <dud/core/stimulus/segmentabscissa.h>
#include <dud/core/stimulus/segmentcontroller.h>
#include <dud/core/stimulus/segmentstimulusview.h>
#include <dud/core/stimulus/segmenttablemodel.h>
#include <dud/core/stimulus/settingsvalue.h>

#include <sdk/stimulus.h>

#include <QDebug>
#include <QtEndian>

#include <array>
#include <optional>

namespace dud::core {

namespace {

// A row as six little-endian doubles: start, stop, points, IF bandwidth, power, delay, in base64.
// 48 bytes make 64 characters without padding, so that each row is read and written straight
// between the table and the text: a table of many rows takes no copies of the text's size.
constexpr qsizetype valuesPerRow = 6;
// The numbers follow from each other: 6 values of 8 bytes make 48 bytes, and 48 / 3 * 4 makes 64
// characters. Adding a value to the row changes the length that unpackRows accepts, so texts saved
// before would be refused.
constexpr qsizetype rowBytes = valuesPerRow * qsizetype(sizeof(double));
constexpr qsizetype rowCharacters = rowBytes / 3 * 4;
static_assert(rowBytes % 3 == 0);

constexpr char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of each base64 character, -1 for any other.
constexpr std::array<qint8, 128> base64Values = [] {
    // Built at compile time as the inverse of the alphabet: 'A' gives 0, 'B' gives 1 and '/' gives
    // 63. It covers codes 0 to 127 only, so a caller must check the range of a character before
    // using it as an index.
    std::array<qint8, 128> values{};
    values.fill(-1);
    for (int i = 0; i < 64; ++i)
        values[static_cast<std::size_t>(base64Alphabet[i])] = static_cast<qint8>(i);
    return values;
}();

} // namespace

// Fills a text of exactly 64 characters per row. The text starts uninitialized, which is sound
// only because the loops write every character of it. The order of the values is a stored format
// and must match the indices used in unpackRows.
QString SegmentStimulus::packRows(std::span<const SegmentData> rows)
{
    QString text(qsizetype(rows.size()) * rowCharacters, Qt::Uninitialized);
    QChar* out = text.data();
    unsigned char bytes[rowBytes];
    for (const SegmentData& row : rows) {
        unsigned char* value = bytes;
        for (const double v : {row.start, row.stop, double(row.points), row.ifbw, row.power, row.delay}) {
            // The byte order is fixed so that a state saved on one machine reads the same on
            // another.
            qToLittleEndian(v, value);
            value += sizeof(double);
        }
        for (qsizetype i = 0; i < rowBytes; i += 3) {
            // Three bytes form a 24-bit group that is cut into four 6-bit values. Bytes 1, 2, 3
            // give 0x010203, hence 0, 16, 8 and 3, written as "AQID". The topmost value needs no
            // mask, as nothing lies above bit 23.
            const unsigned group = unsigned(bytes[i]) << 16 | unsigned(bytes[i + 1]) << 8 | bytes[i + 2];
            *out++ = QLatin1Char(base64Alphabet[group >> 18]);
            *out++ = QLatin1Char(base64Alphabet[(group >> 12) & 63]);
            *out++ = QLatin1Char(base64Alphabet[(group >> 6) & 63]);
            *out++ = QLatin1Char(base64Alphabet[group & 63]);
        }
    }
    return text;
}

// Reverses packRows and gives no value as soon as anything does not fit, so a damaged text never
// yields some of its rows. A count of 0 with an empty text gives an empty table.
std::optional<std::vector<SegmentData>> SegmentStimulus::unpackRows(const QString& text, qlonglong count)
{
    // The count has to agree with the length before anything is allocated: 2 rows need exactly 128
    // characters. This also keeps the loops within the text, which they read without further
    // checks.
    if (count < 0 || text.size() % rowCharacters != 0 || text.size() / rowCharacters != count)
        return std::nullopt;
    std::vector<SegmentData> rows(static_cast<std::size_t>(count));
    const char16_t* in = reinterpret_cast<const char16_t*>(text.constData());
    unsigned char bytes[rowBytes];
    for (SegmentData& row : rows) {
        for (qsizetype i = 0; i < rowBytes; i += 3) {
            unsigned group = 0;
            for (int k = 0; k < 4; ++k) {
                const char16_t c = *in++;
                // Characters of 128 and above are turned into -1 before the lookup, since the
                // table ends there.
                const int value = c < base64Values.size() ? base64Values[c] : -1;
                if (value < 0)
                    return std::nullopt;
                // Each character shifts the earlier ones up by six bits, so after four the 24-bit
                // group stands as packRows made it. The casts below keep the lowest 8 bits of each
                // shifted value.
                group = group << 6 | unsigned(value);
            }
            bytes[i] = static_cast<unsigned char>(group >> 16);
            bytes[i + 1] = static_cast<unsigned char>(group >> 8);
            bytes[i + 2] = static_cast<unsigned char>(group);
        }
        const auto value = [&bytes](int index) { return qFromLittleEndian<double>(bytes + index * sizeof(double)); };
        row.start = value(0);
        row.stop = value(1);
        const double points = value(2);
        // Converting a double outside the range of int is undefined, so the range is checked
        // first. The condition is written as a negation because NaN fails both comparisons and is
        // refused that way.
        if (!(points >= -2147483648.0 && points <= 2147483647.0))
            return std::nullopt;
        row.points = static_cast<int>(points);
        row.ifbw = value(3);
        row.power = value(4);
        row.delay = value(5);
    }
    return rows;
}

// The view and the table model receive the controller in their initializers, so m_controller must
// be declared ahead of them in the class, as members are initialized in declaration order.
SegmentStimulus::SegmentStimulus(const devices::DeviceConstraints& constraints, runners::TaskQueue* taskQueue,
                                 objkit::UndoManager*)
    : m_controller(new SegmentController(constraints, taskQueue)),
      m_view(new SegmentStimulusView(m_controller)),
      m_segments(new SegmentTableModel(m_controller, constraints))
{
    connect(m_controller, &SegmentController::configurationChanged, this, &IStimulus::configurationChanged);
}

SegmentStimulus::~SegmentStimulus()
{
    // The controller goes last, because the view keeps a plain pointer to it and the model was
    // built on it.
    delete m_segments;
    delete m_view;
    delete m_controller;
}

std::unique_ptr<vna::IAbscissa> SegmentStimulus::makeAbscissa() const
{
    return std::make_unique<SegmentAbscissa>(m_controller->segments(),
                                             m_controller->constraints().frequencyRange());
}

std::unique_ptr<StimulusFrequencyPoints> SegmentStimulus::makeFrequencyPoints() const
{
    std::vector<vna::FrequencySegment> segments;
    segments.reserve(m_controller->segments().size());
    // Negative point counts become 0 before the conversion to unsigned; -1 would otherwise turn
    // into 18446744073709551615 points.
    for (const auto& row : m_controller->segments())
        segments.push_back({row.start, row.stop, static_cast<std::uint64_t>(std::max(row.points, 0))});
    return std::make_unique<SegmentFrequencyPoints>(std::move(segments), m_controller->totalPointsCount());
}

Seconds SegmentStimulus::approximateSweepTime() const
{
    return m_controller->approximateSweepTime();
}

void SegmentStimulus::updateConstraints(const devices::DeviceConstraints& constraints)
{
    m_controller->updateConstraints(constraints);
}

// With sharing on, this is the state of the power selector. With sharing off, portPowers holds one
// entry per segment, in row order, and not one per port: rows at -10 and 0 give the list -10, 0.
// An empty table gives an empty list.
std::optional<PowerConfiguration> SegmentStimulus::powerConfiguration() const
{
    if (m_controller->isPowerSharingEnabled())
        return m_controller->power()->snapshot();
    PowerConfiguration configuration;
    configuration.power = 0.0;
    configuration.portCoupled = false;
    for (const auto& row : m_controller->segments())
        configuration.portPowers.append(row.power);
    return configuration;
}

std::unique_ptr<sdk::IStimulus> SegmentStimulus::toSdkStimulus() const
{
    const auto* selector = m_controller->power();
    sdk::SegmentStimulus::Params params;
    params.segments.reserve(m_controller->segments().size());
    for (const auto& row : m_controller->segments()) {
        sdk::Segment segment;
        segment.points = row.points;
        segment.start = row.start;
        segment.stop = row.stop;
        segment.power = row.power;
        // Shared IF bandwidth and delay are written into each segment, so the SDK side needs no
        // flag for them. Power differs: the row keeps its own value, and the flag and the shared
        // power are passed beside it.
        segment.ifbw = m_controller->isIfbwSharingEnabled() ? m_controller->sharedIfbw() : row.ifbw;
        segment.delay =
            m_controller->isDelaySharingEnabled() ? m_controller->sharedDelay() : sdk::Seconds{row.delay};
        params.segments.push_back(segment);
    }
    const int ports = m_controller->constraints().portsCount();
    params.powerSharing = m_controller->isPowerSharingEnabled();
    params.sharedPower = selector->value();
    params.portCoupled = selector->portCoupled();
    params.portPowers = sdkPortValues(ports, selector->value(), selector->portPowers(), selector->ports());
    params.slope = selector->slope();
    params.portSlopes = sdkPortValues(ports, selector->slope(), selector->portSlopes(), selector->ports());
    params.slopeEnabled = selector->slopeEnabled();
    return std::make_unique<sdk::SegmentStimulus>(std::move(params));
}

void SegmentStimulus::save(QSettings& settings)
{
    const auto c = m_controller->createSettingsSnapshot();
    const std::span<const SegmentData> rows = m_controller->segments();
    settings.setValue("power_sharing_enabled", c.powerSharingEnabled);
    // Shared values are optional in the snapshot and are written only when there is one; recall
    // likewise leaves them unset if the key is absent.
    if (c.sharedPower)
        settings.setValue("shared_power", *c.sharedPower);
    settings.setValue("power_value", c.powerConfiguration.power);
    settings.setValue("port_powers", QVariant::fromValue(c.powerConfiguration.portPowers));
    settings.setValue("port_slopes", QVariant::fromValue(c.powerConfiguration.portSlopes));
    settings.setValue("port_coupled", c.powerConfiguration.portCoupled);
    settings.setValue("power_slope", c.powerConfiguration.slope);
    settings.setValue("power_slope_enabled", c.powerConfiguration.slopeEnabled);
    settings.remove("power_correction");
    settings.setValue("ifbw_sharing_enabled", c.ifbwSharingEnabled);
    if (c.sharedIfbw)
        settings.setValue("shared_ifbw", *c.sharedIfbw);
    settings.setValue("delay_sharing_enabled", c.delaySharingEnabled);
    if (c.sharedDelay)
        settings.setValue("shared_delay", c.sharedDelay->count());
    // Both stored forms are removed before one is written. A packed table left from an earlier
    // save would be preferred by recall over the new array, and a longer array would leave its
    // surplus rows in the settings.
    settings.remove("segments");
    settings.remove("segment_rows");
    settings.remove("segment_table");
    if (qsizetype(rows.size()) <= listedRowsLimit) {
        settings.beginWriteArray("segments", int(rows.size()));
        for (int i = 0; i < int(rows.size()); ++i) {
            const SegmentData& row = rows[std::size_t(i)];
            settings.setArrayIndex(i);
            settings.setValue("start", row.start);
            settings.setValue("stop", row.stop);
            settings.setValue("points", row.points);
            settings.setValue("ifbw", row.ifbw);
            settings.setValue("power", row.power);
            settings.setValue("delay", row.delay);
        }
        // Ends the array's group; without it the keys that the view and the model save below would
        // land inside "segments".
        settings.endArray();
    } else {
        // The row count is stored beside the text so that recall can check one against the other.
        settings.setValue("segment_rows", static_cast<qlonglong>(rows.size()));
        settings.setValue("segment_table", packRows(rows));
    }
    m_view->save(settings);
    m_segments->save(settings);
}

void SegmentStimulus::recall(QSettings& settings)
{
    SegmentController::Snapshot snapshot;
    // A row has at least one point, so a saved table longer than the analyzer's point limit can
    // never be applied; it is not read at all.
    const qlonglong maxRows = m_controller->constraints().pointsRange().max;
    // The presence of the packed text alone decides which form is read. A missing row count
    // becomes -1 and fails the range check, which leaves the snapshot without rows; the other
    // settings are still read and the load is still requested.
    if (settings.contains("segment_table")) {
        const qlonglong n = readSetting<qlonglong>(settings, "segment_rows", -1);
        if (n > 0 && n <= maxRows) {
            auto rows = unpackRows(settings.value("segment_table").toString(), n);
            if (rows)
                snapshot.segments = std::move(*rows);
            else
                qWarning() << "The segment table of the state is damaged; it is not recalled";
        }
    } else {
        const int n = settings.beginReadArray("segments");
        if (n > 0 && n <= maxRows) {
            snapshot.segments.reserve(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i) {
                settings.setArrayIndex(i);
                SegmentData row;
                row.start = settings.value("start").toDouble();
                row.stop = settings.value("stop").toDouble();
                row.points = settings.value("points").toInt();
                row.ifbw = settings.value("ifbw").toDouble();
                row.power = settings.value("power").toDouble();
                row.delay = settings.value("delay").toDouble();
                snapshot.segments.push_back(row);
            }
        }
        // Called even when no row was read, since beginReadArray has already entered the group and
        // the keys below lie outside it.
        settings.endArray();
    }

    // The selector's present state, used as the fallback for port powers and slopes that the
    // settings do not have.
    const PowerConfiguration base = m_controller->power()->snapshot();
    snapshot.powerSharingEnabled = readSetting(settings, "power_sharing_enabled", false);
    snapshot.ifbwSharingEnabled = readSetting(settings, "ifbw_sharing_enabled", false);
    snapshot.delaySharingEnabled = readSetting(settings, "delay_sharing_enabled", false);
    snapshot.sharedPower = readSetting<double>(settings, "shared_power");
    snapshot.sharedIfbw = readSetting<double>(settings, "shared_ifbw");
    if (const auto delay = readSetting<double>(settings, "shared_delay"))
        snapshot.sharedDelay = Seconds{*delay};
    PowerConfiguration& config = snapshot.powerConfiguration;
    // Falls back in two steps: to the saved shared power, then to the selector's current value.
    // Settings with only shared_power at -10 give a power of -10.
    config.power =
        readSetting(settings, "power_value", snapshot.sharedPower.value_or(m_controller->power()->value()));
    config.portCoupled = readSetting(settings, "port_coupled", true);
    config.portPowers = readSetting(settings, "port_powers", base.portPowers);
    config.portSlopes = readSetting(settings, "port_slopes", base.portSlopes);
    config.slope = readSetting(settings, "power_slope", 0.0);
    config.slopeEnabled = readSetting(settings, "power_slope_enabled", false);
    // The snapshot is moved away here, and config refers to a part of it, so neither may be used
    // after this call.
    m_controller->requestLoadSnapshot(std::move(snapshot));

    m_view->recall(settings);
    m_segments->recall(settings);
}

qint64 SegmentStimulus::sweepPointsCount() const
{
    return m_controller->totalPointsCount();
}

void SegmentStimulus::growthCheckChanged()
{
    // Hands the check now in force to the controller, so it has to run whenever that check is
    // replaced.
    m_controller->setGrowthCheck(growthCheck());
}

} // namespace dud::core

#include <dud/core/stimulus/moc_segmentstimulus.cpp>
