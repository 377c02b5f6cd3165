/*
 * Presents the segment controller to a user interface as properties and commands. Getters read the
 * controller directly and setters only send it requests, so a new value is announced when the
 * controller's own signal arrives and is passed on. The one state kept here is whether the table
 * is shown. Import and export go through the legacy table format, and their failures are reported
 * by a signal that carries a title and a reason.
 */
#include <dud/core/stimulus/segmentstimulusview.h>

#include <dud/core/stimulus/powerselector.h>
#include <dud/core/stimulus/segmentcontroller.h>
#include <dud/core/stimulus/segmentslegacyio.h>
#include <dud/core/stimulus/settingsvalue.h>

#include <QDebug>
#include <QFileInfo>

namespace dud::core {

namespace {

// The interface passes rows as a QList while the controller's requests get a std::vector, so the
// numbers are copied in the order given.
std::vector<int> toVector(const QList<int>& rows)
{
    return {rows.begin(), rows.end()};
}

} // namespace

SegmentStimulusView::SegmentStimulusView(SegmentController* controller) : m_controller(controller)
{
    using C = SegmentController;
    using V = SegmentStimulusView;
    // One change of the constraints can alter both the power limits and the list of IF bandwidths,
    // so it is announced as two signals. Passing this as context ends the connection when the view
    // is destroyed.
    connect(controller, &C::constraintsChanged, this, [this] {
        emit powerConstraintsChanged();
        emit ifbwConstraintsChanged();
    });
    // Signals are connected straight to signals, so a change made elsewhere, such as by a recall,
    // reaches the interface in the same way as one made through the setters here.
    connect(controller, &C::powerSharingEnabledChanged, this, &V::powerSharingEnabledChanged);
    connect(controller, &C::sharedPowerChanged, this, &V::sharedPowerChanged);
    connect(controller, &C::ifbwSharingEnabledChanged, this, &V::ifbwSharingEnabledChanged);
    connect(controller, &C::sharedIfbwChanged, this, &V::sharedIfbwChanged);
    connect(controller, &C::delaySharingEnabledChanged, this, &V::delaySharingEnabledChanged);
    connect(controller, &C::sharedDelayChanged, this, &V::sharedDelayInSecondsChanged);
}

void SegmentStimulusView::setShowTable(bool show)
{
    // An unchanged value emits nothing, which keeps a two-way binding from calling back in
    // circles.
    if (show == m_showTable)
        return;
    m_showTable = show;
    emit showTableChanged();
}

bool SegmentStimulusView::powerSharingEnabled() const
{
    return m_controller->isPowerSharingEnabled();
}

void SegmentStimulusView::setPowerSharingEnabled(bool enabled)
{
    // No signal is emitted here: until the controller reports the change, the getter goes on
    // returning the controller's value. The other shared settings work in the same way.
    m_controller->requestSetPowerSharingEnabled(enabled);
}

double SegmentStimulusView::sharedPower() const
{
    return m_controller->sharedPower();
}

void SegmentStimulusView::setSharedPower(double power)
{
    m_controller->requestSetSharedPower(power);
}

// An empty list of discrete values means that power can be set anywhere between the minimum and
// maximum below. Otherwise the choices are those of availablePowerValues.
bool SegmentStimulusView::powerRangeDistributed() const
{
    return m_controller->constraints().powerValues().isEmpty();
}

double SegmentStimulusView::powerRangeMin() const
{
    return m_controller->constraints().powerRange().min;
}

double SegmentStimulusView::powerRangeMax() const
{
    return m_controller->constraints().powerRange().max;
}

QList<double> SegmentStimulusView::availablePowerValues() const
{
    return m_controller->constraints().powerValues();
}

PowerSelector* SegmentStimulusView::power() const
{
    return m_controller->power();
}

bool SegmentStimulusView::ifbwSharingEnabled() const
{
    return m_controller->isIfbwSharingEnabled();
}

void SegmentStimulusView::setIfbwSharingEnabled(bool enabled)
{
    m_controller->requestSetIfbwSharingEnabled(enabled);
}

double SegmentStimulusView::sharedIfbw() const
{
    return m_controller->sharedIfbw();
}

void SegmentStimulusView::setSharedIfbw(double ifbw)
{
    m_controller->requestSetSharedIfbw(ifbw);
}

QList<double> SegmentStimulusView::availableIfbwValues() const
{
    return m_controller->availableIfbwValues();
}

bool SegmentStimulusView::delaySharingEnabled() const
{
    return m_controller->isDelaySharingEnabled();
}

void SegmentStimulusView::setDelaySharingEnabled(bool enabled)
{
    m_controller->requestSetDelaySharingEnabled(enabled);
}

double SegmentStimulusView::sharedDelayInSeconds() const
{
    // The interface works with plain numbers of seconds, so the Seconds type is unwrapped here and
    // wrapped again in the setter.
    return m_controller->sharedDelay().count();
}

void SegmentStimulusView::setSharedDelayInSeconds(double seconds)
{
    m_controller->requestSetSharedDelay(Seconds{seconds});
}

double SegmentStimulusView::delayResolutionInSeconds() const
{
    return m_controller->constraints().delayResolution();
}

double SegmentStimulusView::delayLimitInSeconds() const
{
    return m_controller->constraints().delayRange().max;
}

// An empty selection sends no request at all, and the same holds for splitting and removing.
void SegmentStimulusView::addSegmentsAfter(const QList<int>& rows)
{
    if (!rows.isEmpty())
        m_controller->requestAddSegmentsAfter(toVector(rows));
}

void SegmentStimulusView::splitSegments(const QList<int>& rows)
{
    if (!rows.isEmpty())
        m_controller->requestSplitSegments(toVector(rows));
}

void SegmentStimulusView::removeSegments(const QList<int>& rows)
{
    if (!rows.isEmpty())
        m_controller->requestRemoveSegments(toVector(rows));
}

// Loads a table in three stages that can each fail: finding the file, reading it and having the
// controller accept it. Each failure emits tableFileFailed with the same title and its own reason,
// and the first two return before anything is requested from the controller.
void SegmentStimulusView::importTableFromFile(const QString& path)
{
    const QString notLoaded = tr("Segment table not loaded");
    const QFileInfo info(path);
    // Checked before the path is resolved, because canonicalFilePath returns an empty string for a
    // file that does not exist.
    if (!info.exists()) {
        qWarning().noquote() << "File does not exist:" << path;
        emit tableFileFailed(notLoaded, tr("The file \"%1\" is not there.").arg(path));
        return;
    }
    std::string reason;
    auto snapshot = SegmentsLegacyIO::readFromFile(info.canonicalFilePath().toStdString(),
                                                   m_controller->constraints(), &reason);
    if (!snapshot) {
        qWarning().noquote() << "Failed to read segments from file:" << path;
        emit tableFileFailed(notLoaded, QString::fromStdString(reason));
        return;
    }
    // A table refused (too many points, or past the sweeps' memory, which the window's notice
    // tells as well) leaves the rows as they were, and says why.
    m_controller->requestLoadSnapshot(std::move(*snapshot))
        .onFailed(this, [this, path, notLoaded](const SegmentTableRefusal& refusal) {
            // The refusal may arrive after the import has returned, so the path and title are
            // captured by value. The handler is bound to this view as its context.
            qWarning().noquote() << "The segment table of" << path << "was not taken:" << refusal.what();
            emit tableFileFailed(notLoaded, tr("The segment table of \"%1\" was not taken: %2")
                                                .arg(QFileInfo(path).fileName(), QString::fromUtf8(refusal.what())));
        });
}

// Writes a snapshot of the controller's current state, so the file holds the sharing flags along
// with the rows.
void SegmentStimulusView::exportTableToFile(const QString& path) const
{
    std::string reason;
    if (!SegmentsLegacyIO::writeToFile(path.toStdString(), m_controller->createSnapshot(), &reason)) {
        qWarning().noquote() << "Failed to write segments to file:" << path;
        // Told like a change of the view, which the const operation leaves as it was.
        emit const_cast<SegmentStimulusView*>(this)->tableFileFailed(tr("Segment table not saved"),
                                                                     QString::fromStdString(reason));
    }
}

void SegmentStimulusView::save(QSettings& settings) const
{
    // Only the view's own state is saved; the shared values and rows are saved by the stimulus
    // that owns the controller.
    settings.setValue("show_table", m_showTable);
}

void SegmentStimulusView::recall(QSettings& settings)
{
    // Without the key the present state is kept. Going through the setter means that a signal is
    // emitted only if the recalled state differs.
    setShowTable(readSetting(settings, "show_table", m_showTable));
}

} // namespace dud::core

#include <dud/core/stimulus/moc_segmentstimulusview.cpp>
