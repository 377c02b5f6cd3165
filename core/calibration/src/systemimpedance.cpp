/*
 * Keeps the system impedances together with an auto-select flag and shows both to item views. The
 * controller hands storage to m_impedances and puts aboutToBeReset and reset around each bulk
 * change. The list model holds no values: it reads and writes through the controller and turns
 * those signals into model resets and dataChanged. Without a controller it has no rows and ignores
 * writes.
 */
#include <dud/core/calibration/systemimpedance.h>

#include <QSettings>

namespace dud::core {

SystemImpedanceController::SystemImpedanceController(QObject* parent) : IImpedanceController(parent)
{
    // Single-value edits are reported by m_impedances, so they are passed on as this controller's
    // own signal.
    connect(&m_impedances, &IImpedanceController::impedanceChanged, this,
            &IImpedanceController::impedanceChanged);
}

SystemImpedanceController::~SystemImpedanceController() = default;

void SystemImpedanceController::copyImpedances(const IImpedanceController* other)
{
    if (!other)
        return;
    // Views open their model reset on this signal, so it must precede the first changed value. A
    // null source returns earlier and emits neither signal.
    emit aboutToBeReset();
    m_impedances.copyImpedances(other);
    emit reset();
}

void SystemImpedanceController::resetImpedances(int count, std::complex<double> value)
{
    emit aboutToBeReset();
    m_impedances.resetImpedances(count, value);
    emit reset();
}

void SystemImpedanceController::save(QSettings& settings)
{
    settings.setValue(QStringLiteral("auto_select_impedance"), m_autoSelectImpedance);
    m_impedances.save(settings);
}

void SystemImpedanceController::recall(QSettings& settings)
{
    emit aboutToBeReset();
    // A missing key counts as true. The setter notifies only if the flag differs, and does so
    // inside the reset.
    setAutoSelectImpedance(settings.value(QStringLiteral("auto_select_impedance"), true).toBool());
    m_impedances.recall(settings);
    emit reset();
}

void SystemImpedanceController::setAutoSelectImpedance(bool autoSelect)
{
    if (autoSelect == m_autoSelectImpedance)
        return;
    m_autoSelectImpedance = autoSelect;
    emit autoSelectImpedanceChanged();
}

SystemImpedanceModelView::SystemImpedanceModelView(SystemImpedanceController* controller, QObject* parent)
    : objkit::ListModelBase(parent), m_controller(controller)
{
    if (!m_controller)
        return;
    // The empty role list tells views that all roles of these rows may have changed.
    connect(m_controller, &IImpedanceController::impedanceChanged, this,
            [this](int first, int last) { emit dataChanged(index(first), index(last), {}); });
    connect(m_controller, &IImpedanceController::aboutToBeReset, this, [this] { beginResetModel(); });
    connect(m_controller, &IImpedanceController::reset, this, [this] { endResetModel(); });
    connect(m_controller, &SystemImpedanceController::autoSelectImpedanceChanged, this,
            &SystemImpedanceModelView::autoSelectImpedanceChanged);
}

SystemImpedanceModelView::~SystemImpedanceModelView() = default;

bool SystemImpedanceModelView::autoSelectImpedance() const
{
    return m_controller && m_controller->autoSelectImpedance();
}

void SystemImpedanceModelView::setAutoSelectImpedance(bool autoSelect)
{
    if (m_controller)
        m_controller->setAutoSelectImpedance(autoSelect);
}

int SystemImpedanceModelView::size() const
{
    return m_controller ? m_controller->portsCount() : 0;
}

QVariant SystemImpedanceModelView::get(int row, int role) const
{
    if (!m_controller)
        return false;
    if (role != Qt::UserRole)
        return {};
    return m_controller->impedance(row).real();
}

QHash<int, QByteArray> SystemImpedanceModelView::roleNames() const
{
    return {{Qt::UserRole, "value"}};
}

bool SystemImpedanceModelView::set(int row, const QVariant& value, int role)
{
    if (!m_controller || role != Qt::UserRole || !value.canConvert<double>())
        return false;
    // Only the real part is exposed, so an edit clears the imaginary part: 50+5j reads as 50, and
    // writing 75 stores 75+0j. No dataChanged is emitted here; the view relies on the controller's
    // impedanceChanged.
    m_controller->setImpedance(row, {value.toDouble(), 0.0});
    return true;
}

} // namespace dud::core

#include <dud/core/calibration/moc_systemimpedance.cpp>
