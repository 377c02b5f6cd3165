/*
 * Holds the output impedance wanted at each port and derives from it, against the system
 * impedances, the table of ports that the Z conversion stage has to convert. A change on either
 * side refreshes the table and hands it to the stage. Apart from switching the stage itself,
 * requests act at once while the stage is off or there is no queue; otherwise they run as tasks of
 * the configuration queue and are announced with configurationUpdateScheduled. The list model at
 * the end turns writes to its rows into requests to the manager, and the manager's signals back
 * into row changes.
 */
#include <dud/core/ratio/zconversionmanager.h>

#include <dud/core/calibration/configurationtask.h>
#include <dud/utils/futures.h>

#include <QSettings>

namespace dud::core {

ZConversionManager::ZConversionManager(ZConversionStage* stage, const IImpedanceController* systemImpedances,
                                       runners::TaskQueue* queue, QObject* parent)
    : QObject(parent), m_system(systemImpedances), m_output(std::make_unique<ImpedanceController>()),
      m_stage(stage), m_queue(queue)
{
    m_output->copyImpedances(m_system);
    connect(m_stage, &ZConversionStage::enabledChanged, this, &ZConversionManager::enabledChanged);
    connect(m_stage, &ZConversionStage::conversionAlgorithmChanged, this,
            &ZConversionManager::conversionAlgorithmChanged);
    // Setting a whole impedance emits both the real and the imaginary signal, so this runs twice
    // for one request. The second run finds the table unchanged and emits no
    // portsForConversionChanged, but it still asks the stage to apply the table again.
    const auto follow = [this](int port) {
        updatePortsForConversion(port, port);
        requestApplyPortsForConversion();
    };
    connect(this, &ZConversionManager::impedanceRealChanged, this, follow);
    connect(this, &ZConversionManager::impedanceImagChanged, this, follow);
    if (m_system) {
        connect(m_system, &IImpedanceController::impedanceChanged, this, [this](int first, int last) {
            updatePortsForConversion(first, last);
            requestApplyPortsForConversion();
        });
    }
}

ZConversionManager::~ZConversionManager() = default;

QFuture<void> ZConversionManager::carryOut(std::move_only_function<QFuture<void>()> step)
{
    // The stage is looked at when the request is made, not when the task runs. A queued step
    // therefore still counts as scheduled if the stage has been switched off in the meantime.
    if (!m_stage->isEnabled() || !m_queue)
        return step();
    return appendConfigurationTask(m_queue, [this, step = std::move(step)]() mutable {
        QFuture<void> future = step();
        emit configurationUpdateScheduled();
        return future;
    });
}

QFuture<void> ZConversionManager::requestSetEnabled(bool enabled)
{
    // Does not use carryOut, which would bypass the queue while the stage is still off. Switching
    // on has to wait its turn behind configuration that is already queued.
    if (!m_queue)
        return m_stage->requestEnable(enabled);
    return appendConfigurationTask(m_queue,
                                   [stage = m_stage, enabled] { return stage->requestEnable(enabled); });
}

QFuture<void>
ZConversionManager::requestSetConversionAlgorithm(ZConversionStage::ConversionAlgorithm algorithm)
{
    return carryOut([stage = m_stage, algorithm] { return stage->requestSetConversionAlgorithm(algorithm); });
}

QFuture<void> ZConversionManager::requestSetImpedance(int port, std::complex<double> value)
{
    return carryOut([this, port, value] {
        // The returned future covers only the storing of the value. The signals below append the
        // update of the stage as a further request, whose future is dropped, so a caller that
        // needs the stage up to date must wait for the queue as well.
        m_output->setImpedance(port, value);
        emit impedanceRealChanged(port);
        emit impedanceImagChanged(port);
        return utils::readyFuture();
    });
}

QFuture<void> ZConversionManager::requestSetImpedanceReal(int port, double value)
{
    return carryOut([this, port, value] {
        // The other part is read when the step runs, not when it was requested. From 50+0j, a
        // queued real part of 75 followed by a queued imaginary part of 10 thus ends at 75+10j.
        auto z = m_output->impedance(port);
        z.real(value);
        m_output->setImpedance(port, z);
        emit impedanceRealChanged(port);
        return utils::readyFuture();
    });
}

QFuture<void> ZConversionManager::requestSetImpedanceImag(int port, double value)
{
    return carryOut([this, port, value] {
        auto z = m_output->impedance(port);
        z.imag(value);
        m_output->setImpedance(port, z);
        emit impedanceImagChanged(port);
        return utils::readyFuture();
    });
}

QFuture<void> ZConversionManager::requestApplyPortsForConversion()
{
    // The table is read when the step runs, so a queued request sends the newest table even if
    // ports changed after it was made.
    return carryOut([this] { return m_stage->requestSetImpedances(m_portsForConversion); });
}

void ZConversionManager::updatePortsForConversion(int first, int last)
{
    if (!m_system)
        return;
    const int n = m_system->portsCount();
    const PortsForConversion before = m_portsForConversion;
    // Both ends are inclusive and are clipped to the existing ports, which lets
    // updateAllPortsForConversion pass the port count itself as the last port.
    for (int i = std::max(first, 0); i <= last && i < n; ++i) {
        const auto s = m_system->impedance(i);
        const auto o = m_output->impedance(i);
        // Erasing first makes a port drop out once its impedances agree. With a system impedance
        // of 50, an output of 75 gives the entry {50, 75}, and going back to 50 leaves none.
        m_portsForConversion.erase(i);
        if (!IImpedanceController::fuzzyCompare(o, s))
            m_portsForConversion[i] = {s, o};
    }
    const auto same = [&] {
        if (before.size() != m_portsForConversion.size())
            return false;
        for (const auto& [port, pair] : before) {
            const auto it = m_portsForConversion.find(port);
            if (it == m_portsForConversion.end() || it->second.current != pair.current ||
                it->second.target != pair.target)
                return false;
        }
        return true;
    };
    if (!same())
        emit portsForConversionChanged();
}

void ZConversionManager::updateAllPortsForConversion()
{
    updatePortsForConversion(0, m_system ? m_system->portsCount() : 0);
}

void ZConversionManager::save(QSettings& settings)
{
    settings.setValue(QStringLiteral("enabled"), isEnabled());
    settings.setValue(QStringLiteral("conversion_algorithm"), static_cast<int>(conversionAlgorithm()));
    settings.beginGroup(QStringLiteral("output_impedances"));
    m_output->save(settings);
    settings.endGroup();
}

void ZConversionManager::recall(QSettings& settings)
{
    // The stage is set directly here, not through the queue. Missing keys give a disabled stage
    // and algorithm 0.
    m_stage->requestEnable(settings.value(QStringLiteral("enabled"), false).toBool());
    bool ok = false;
    const int algorithm = settings.value(QStringLiteral("conversion_algorithm"), 0).toInt(&ok);
    m_stage->requestSetConversionAlgorithm(
        static_cast<ZConversionStage::ConversionAlgorithm>(ok && algorithm == 1 ? 1 : 0));
    settings.beginGroup(QStringLiteral("output_impedances"));
    m_output->recall(settings);
    settings.endGroup();
    // The constructor's connections listen to the manager's own signals, not to m_output, so the
    // recalled impedances reach the table and the stage only through these two calls.
    updateAllPortsForConversion();
    requestApplyPortsForConversion();
}

// ---- ZConversionManagerModelView ----

ZConversionManagerModelView::ZConversionManagerModelView(ZConversionManager* manager, QObject* parent)
    : objkit::ListModelBase(parent), m_manager(manager)
{
    connect(m_manager, &ZConversionManager::enabledChanged, this,
            &ZConversionManagerModelView::enabledChanged);
    connect(m_manager, &ZConversionManager::conversionAlgorithmChanged, this,
            &ZConversionManagerModelView::conversionAlgorithmChanged);
    // An empty role list tells the views that every role of the row may have changed.
    const auto rowChanged = [this](int port) { emit dataChanged(index(port), index(port), {}); };
    connect(m_manager, &ZConversionManager::impedanceRealChanged, this, rowChanged);
    connect(m_manager, &ZConversionManager::impedanceImagChanged, this, rowChanged);
    connect(&m_manager->outputImpedances(), &IImpedanceController::aboutToBeReset, this,
            [this] { beginResetModel(); });
    connect(&m_manager->outputImpedances(), &IImpedanceController::reset, this, [this] { endResetModel(); });
}

ZConversionManagerModelView::ConversionAlgorithm ZConversionManagerModelView::conversionAlgorithm() const
{
    return m_manager->conversionAlgorithm() == ZConversionStage::ConversionAlgorithm::TravellingWave
               ? TravellingWave
               : Power;
}

void ZConversionManagerModelView::setConversionAlgorithm(ConversionAlgorithm algorithm)
{
    m_manager->requestSetConversionAlgorithm(algorithm == TravellingWave
                                                 ? ZConversionStage::ConversionAlgorithm::TravellingWave
                                                 : ZConversionStage::ConversionAlgorithm::Power);
}

int ZConversionManagerModelView::size() const
{
    return m_manager->outputImpedances().portsCount();
}

QVariant ZConversionManagerModelView::get(int row, int role) const
{
    switch (role) {
    case PortIndex:
        return row;
    case ImpedanceReal:
        return m_manager->impedanceReal(row);
    case ImpedanceImag:
        return m_manager->impedanceImag(row);
    default:
        return {};
    }
}

QHash<int, QByteArray> ZConversionManagerModelView::roleNames() const
{
    return {{PortIndex, "portIndex"}, {ImpedanceReal, "impedanceReal"}, {ImpedanceImag, "impedanceImag"}};
}

bool ZConversionManagerModelView::set(int row, const QVariant& value, int role)
{
    if ((role != ImpedanceReal && role != ImpedanceImag) || !value.canConvert<double>())
        return false;
    const double number = value.toDouble();
    if (role == ImpedanceReal)
        m_manager->requestSetImpedanceReal(row, number);
    else
        m_manager->requestSetImpedanceImag(row, number);
    // True means that the request was made. While it waits in the queue, get() still returns the
    // old value; the row change follows from the manager's signal.
    return true;
}

} // namespace dud::core

#include <dud/core/ratio/moc_zconversionmanager.cpp>
