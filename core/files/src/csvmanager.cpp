/*
 * Exports a channel's traces to a CSV file. The setters keep the choices in m_options; a save
 * request picks the abscissa, turns it and the trace values into columns, adds the titles and
 * gives a copy of the options to saveTask on a pool thread. The channel is read only before the
 * task starts, so the task doesn't depend on it. The task does signal through the manager, which
 * therefore has to outlive it.
 */
#include <dud/core/files/csvmanager.h>
#include <dud/core/collections/statictables.h>

#include "abscissamatch.h"
#include "saveprogress.h"

#include <dud/core/channels/measurement.h>
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/files/filewriteerror.h>
#include <dud/core/traces/itrace.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traces/tracedataoutput.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/units/unitformatter.h>
#include <dud/utils/files.h>
#include <dud/utils/progress.h>

#include <netcalc/csv/csv.h>
#include <netcalc/math/fuzzy.h>
#include <netcalc/network/iabscissa.h>

#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace dud::core {

namespace {

using vna::csv::Format;
using vna::csv::Scope;

constexpr double degreesPerRadian = 57.29577951308232;

QString frequencyUnitName(files::constants::AbscissasFrequencyUnit unit)
{
    return tables::frequencyUnitName(static_cast<int>(unit));
}

// Both texts go in with a single arg() call, so a "%2" inside a trace name stays as it is. "Trc1"
// and "dB" give "Trc1(dB)".
QString titled(const QString& name, const QString& unit)
{
    return QStringLiteral("%1(%2)").arg(name, unit);
}

// The two titles of a trace shown on a polar or Smith grid.
std::pair<QString, QString> polarUnits(trace::TraceFormat format)
{
    switch (format) {
    case trace::TraceFormat::SmithLog:
    case trace::TraceFormat::PolarLog:
        return {CSVManager::tr("dB"), QStringLiteral("°")};
    case trace::TraceFormat::SmithLin:
    case trace::TraceFormat::PolarLin:
        return {CSVManager::tr("Abs"), QStringLiteral("°")};
    case trace::TraceFormat::SmithRjX:
        return {CSVManager::tr("R : Ω"), CSVManager::tr("jX : Ω")};
    case trace::TraceFormat::SmithGjB:
        return {CSVManager::tr("G : S"), CSVManager::tr("jB : S")};
    // The formats not listed above are titled as plain real and imaginary parts.
    default:
        return {CSVManager::tr("Real"), CSVManager::tr("Imag")};
    }
}

QString displayedUnit(const TraceView& view)
{
    // Several formats share the Plain unit type, which can't tell them apart, so the format names
    // the column. A Plain format not listed here still gets the formatter's text.
    if (view.dataUnitType() == units::UnitType::Plain) {
        switch (view.format()) {
        case trace::TraceFormat::Swr:
            return CSVManager::tr("SWR");
        case trace::TraceFormat::LinMag:
            return CSVManager::tr("LinMag");
        case trace::TraceFormat::Real:
            return CSVManager::tr("Real");
        case trace::TraceFormat::Imag:
            return CSVManager::tr("Imag");
        default:
            break;
        }
    }
    return units::UnitFormatter::unitToString(view.dataUnitType());
}

// Runs on a pool thread. A failure is told twice: by the signal, for whoever watches the manager,
// and by the exception, for whoever holds the future. The signal goes out while the future is
// still unfinished.
void saveTask(QPromise<void>& promise, const QString& path, const vna::csv::WriteOptions& options,
              CSVManager* manager)
{
    utils::PromiseReporter<void> reporter(promise);
    const auto written = vna::CSV::write(path, options, &reporter);
    if (written) {
        emit manager->saveSucceeded(path);
        return;
    }
    emit manager->saveFailed(CSVManager::ExportError::WriteFailed, utils::fileSaveErrorText(written.error(), path));
    promise.setException(FileWriteError(path, written.error()));
}

} // namespace

CSVManager::CSVManager(QObject* parent) : CSVManager(QLocale::system(), parent) {}

CSVManager::CSVManager(const QLocale& locale, QObject* parent) : QObject(parent), m_locale(locale)
{
    connect(this, &CSVManager::decimalSeparatorChanged, this, &CSVManager::onDecimalSeparatorChanged);
    // The options follow the separator the property shows from the start.
    onDecimalSeparatorChanged();
}

CSVManager::~CSVManager() = default;

void CSVManager::setShowHeader(bool show)
{
    if (show == m_options.showHeader)
        return;
    m_options.showHeader = show;
    emit showHeaderChanged();
}

void CSVManager::setShowStimulus(bool show)
{
    if (show == m_options.showStimulus)
        return;
    m_options.showStimulus = show;
    emit showStimulusChanged();
}

void CSVManager::setScope(Scope scope)
{
    if (scope == m_options.scope)
        return;
    m_options.scope = scope;
    emit scopeChanged();
}

void CSVManager::setFormat(Format format)
{
    if (format == m_options.format)
        return;
    m_options.format = format;
    emit formatChanged();
}

// The separator is kept outside m_options because two options derive from it. The constructor's
// connection is the first on the change signal, so directly connected listeners added later find
// the options already updated.
void CSVManager::setDecimalSeparator(vna::csv::DecimalSeparator separator)
{
    if (separator == m_decimalSeparator)
        return;
    m_decimalSeparator = separator;
    emit decimalSeparatorChanged();
}

void CSVManager::setProgress(int value)
{
    m_progress = value;
    emit progressChanged(value);
}

void CSVManager::onDecimalSeparatorChanged()
{
    // With a decimal point, the comma is free to separate the columns.
    if (m_decimalSeparator == vna::csv::DecimalSeparator::Point) {
        m_options.separator = QStringLiteral(",");
        m_options.valueFormatter = vna::csv::defaultValueFormatter;
        return;
    }
    // A comma in the numbers asks for another column separator.
    const QString group = m_locale.groupSeparator();
    // A locale that groups digits with a comma doesn't use it as the decimal sign, so the comma
    // can still separate columns. German groups with a dot and writes 1.5 as "1,5", so the columns
    // are split by semicolons there.
    m_options.separator = group == QStringLiteral(",") ? QStringLiteral(",") : QStringLiteral(";");
    // The locale is captured by copy because the formatter travels with the options into the save
    // task. Zero counts as not negative and gets the plus sign too.
    m_options.valueFormatter = [locale = m_locale](double value, int precision, bool plusSign) {
        QString text = locale.toString(value, 'E', precision);
        if (plusSign && !(value < 0))
            text.prepend(QLatin1Char('+'));
        return text;
    };
}

std::pair<double, double> CSVManager::dbAngle(std::complex<double> value)
{
    const double magnitude = std::hypot(value.real(), value.imag());
    // Zero only for a value at zero itself: 0 + 1j is at 90 degrees.
    return {magnitude <= 1e-10 ? -200.0 : 20.0 * std::log10(magnitude),
            vna::isNearZero(value) ? 0.0 : std::atan2(value.imag(), value.real()) * degreesPerRadian};
}

// Both the columns and the titles are built from this list, so they follow the same order of
// traces. It is empty without a trace controller, or when the active trace is asked for and there
// is none.
std::vector<TraceView*> CSVManager::scopeTraces(const ChannelFileParts& channel) const
{
    std::vector<TraceView*> views;
    if (channel.traces == nullptr)
        return views;
    if (m_options.scope == Scope::ActiveTrace) {
        if (TraceView* active = channel.traces->activeTrace())
            views.push_back(active);
        return views;
    }
    for (TraceView* view : *channel.traces->traces())
        views.push_back(view);
    return views;
}

// Returns the abscissa all traces share, or null when there are no traces, when one has no
// abscissa or when one differs from the first. Comparing with the first alone is enough to compare
// them all. The trace controller must not be null.
std::shared_ptr<vna::IAbscissa> CSVManager::commonAbscissa(const ChannelFileParts& channel) const
{
    const TraceCollection* traces = channel.traces->traces();
    if (traces->isEmpty())
        return nullptr;
    const TraceView* first = (*traces)[0];
    std::shared_ptr<vna::IAbscissa> abscissa = first->output()->abscissa();
    if (!abscissa)
        return nullptr;
    for (const TraceView* view : *traces) {
        const std::shared_ptr<vna::IAbscissa>& other = view->output()->abscissa();
        // Equal numbers are not enough: the same points could be seconds on one trace and meters
        // on another.
        if (!other || view->abscissaUnitType() != first->abscissaUnitType() ||
            !abscissasMatch(*other, *abscissa))
            return nullptr;
    }
    return abscissa;
}

// Picks the abscissa that belongs to the exported values. The RealImag and DbAngle formats export
// the data stage, which goes with the channel's stimulus; displayed values go with the abscissa of
// the trace's own output. Null means there is none to write.
std::shared_ptr<vna::IAbscissa> CSVManager::exportAbscissa(const ChannelFileParts& channel) const
{
    if (m_options.format != Format::Displayed)
        return channel.measurement && channel.measurement->stimulusKeeper()
                   ? channel.measurement->stimulusKeeper()->abscissa()
                   : nullptr;
    if (m_options.scope == Scope::ActiveTrace) {
        const TraceView* active = channel.traces->activeTrace();
        return active ? active->output()->abscissa() : nullptr;
    }
    return commonAbscissa(channel);
}

// Lets a caller learn of a mismatch before it starts a save. Only displayed values of all traces
// can clash, and only when a stimulus column is wanted, since one column then has to serve every
// trace. The condition must stay the same as in requestSaveDataToCSV.
CSVManager::ExportError CSVManager::checkExportError(const ChannelFileParts& channel) const
{
    if (!m_options.showStimulus || channel.traces == nullptr)
        return ExportError::None;
    if (m_options.format == Format::Displayed && m_options.scope == Scope::AllTraces &&
        !exportAbscissa(channel))
        return ExportError::AbscissaMismatch;
    return ExportError::None;
}

// Builds the stimulus column, then one or two columns per trace. Two traces with a stimulus give
// five columns as RealImag (stimulus, real, imaginary, real, imaginary), but three when displayed
// on a grid that is not polar.
std::vector<std::vector<double>>
CSVManager::makeColumns(const ChannelFileParts& channel,
                        const std::shared_ptr<vna::IAbscissa>& abscissa) const
{
    std::vector<std::vector<double>> columns;
    if (m_options.showStimulus && abscissa) {
        std::vector<double>& stimulus = columns.emplace_back();
        stimulus.reserve(static_cast<std::size_t>(abscissa->size()));
        for (int i = 0; i < abscissa->size(); ++i)
            stimulus.push_back(abscissa->at(i));
    }
    for (const TraceView* view : scopeTraces(channel)) {
        const ITrace* trace = view->dataTrace();
        // A view without a data trace is skipped here and in makeColumnTitles alike; skipping it
        // in only one would shift the titles against the columns.
        if (trace == nullptr)
            continue;
        const bool displayed = m_options.format == Format::Displayed;
        const IDataOutput* output = displayed ? trace->output() : trace->dataStageOutput();
        const QList<std::complex<double>>& values = output->data();
        std::vector<double> first;
        std::vector<double> second;
        first.reserve(static_cast<std::size_t>(values.size()));
        second.reserve(static_cast<std::size_t>(values.size()));
        for (const std::complex<double>& value : values) {
            if (m_options.format == Format::DbAngle) {
                const auto [db, angle] = dbAngle(value);
                first.push_back(db);
                second.push_back(angle);
            } else {
                // Serves RealImag and Displayed: for a polar view the two parts are the two
                // displayed values.
                first.push_back(value.real());
                second.push_back(value.imag());
            }
        }
        columns.push_back(std::move(first));
        // A displayed trace that is not polar has its value in the real part alone, so the second
        // column is dropped, as makeColumnTitles gives it a single title.
        if (!displayed || view->isPolar())
            columns.push_back(std::move(second));
    }
    return columns;
}

// Must add as many titles per trace as makeColumns adds columns: two for RealImag, DbAngle and
// polar views, one for the other displayed views.
QList<QString> CSVManager::makeColumnTitles(const ChannelFileParts& channel,
                                            const std::shared_ptr<vna::IAbscissa>& abscissa) const
{
    QList<QString> titles;
    if (m_options.showStimulus) {
        const units::UnitType unit = abscissa ? abscissa->unitType() : units::UnitType::Hertz;
        if (unit == units::UnitType::Second)
            titles.append(titled(tr("Time"), units::UnitFormatter::unitToString(unit)));
        else if (unit == units::UnitType::Meter)
            titles.append(titled(tr("Distance"), units::UnitFormatter::unitToString(unit)));
        else
            titles.append(QStringLiteral("Freq(%1)").arg(frequencyUnitName(m_options.frequencyUnit)));
    }
    for (const TraceView* view : scopeTraces(channel)) {
        const ITrace* trace = view->dataTrace();
        if (trace == nullptr)
            continue;
        const QString& name = trace->traceConfigurationDisplayingName();
        switch (m_options.format) {
        case Format::RealImag:
            titles.append(titled(name, tr("Real")));
            titles.append(titled(name, tr("Imag")));
            break;
        case Format::DbAngle:
            titles.append(titled(name, tr("dB")));
            titles.append(titled(name, QStringLiteral("°")));
            break;
        case Format::Displayed:
            if (view->isPolar()) {
                const auto [first, second] = polarUnits(view->format());
                titles.append(titled(name, first));
                titles.append(titled(name, second));
            } else {
                titles.append(titled(name, displayedUnit(*view)));
            }
            break;
        }
    }
    return titles;
}

QFuture<void> CSVManager::requestSaveDataToCSV(const QString& filePath, const ChannelFileParts& channel)
{
    // With nothing to save no task starts, and the default-constructed future returned already
    // counts as canceled and finished, so waiting on it does not block.
    if (filePath.isEmpty() || channel.traces == nullptr || channel.traces->traces()->isEmpty())
        return {};
    const QString path = utils::addExtension(filePath, QStringLiteral(".csv"));

    std::shared_ptr<vna::IAbscissa> abscissa;
    if (m_options.showStimulus) {
        abscissa = exportAbscissa(channel);
        // A mismatch is reported by the signal alone: the returned future carries no exception,
        // and no file is touched.
        if (m_options.format == Format::Displayed && m_options.scope == Scope::AllTraces && !abscissa) {
            emit saveFailed(ExportError::AbscissaMismatch);
            return {};
        }
    }
    // The values are copied on the caller's thread, because the task gets the options and not the
    // channel.
    m_options.data = makeColumns(channel, abscissa);
    if (m_options.showHeader)
        m_options.header =
            vna::csv::Header{QDateTime::currentDateTime(), makeColumnTitles(channel, abscissa)};
    else
        m_options.header.reset();

    // The task writes its own copy: the properties may change while it runs.
    vna::csv::WriteOptions options = m_options;
    // The time stamp and titles belong to this save only; the copy for the task already holds
    // them.
    m_options.header.reset();

    QFuture<void> future = QtConcurrent::run(saveTask, path, std::move(options), this);
    followSaveProgress(future, this, [this](int value) { setProgress(value); });
    return future;
}

QFuture<void> CSVManager::requestSaveDataToCSV(const QString& filePath, Channel* channel)
{
    return requestSaveDataToCSV(filePath, ChannelFileParts::of(channel));
}

CSVManager::ExportError CSVManager::checkExportError(Channel* channel) const
{
    return checkExportError(ChannelFileParts::of(channel));
}

} // namespace dud::core

#include <dud/core/files/moc_csvmanager.cpp>
