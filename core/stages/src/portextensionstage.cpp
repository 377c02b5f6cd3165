/*
 * Corrects measured S-parameters for the delay and loss set for each port. From the port records
 * and the abscissa, refreshFactors builds tables of one complex factor per point, and chainImpl
 * multiplies the values of a change in place with them. A changed record, a recall or an
 * AbscissaChangedEvent just marks the tables stale, and the next chainImpl that gets to use them
 * rebuilds them. The records are guarded by m_settingsMutex, held exclusively to write and shared
 * to read, and signals go out after it is released. chainImpl takes the S-parameter mutex before
 * the settings mutex, an order other code has to keep.
 */
#include <dud/core/stages/portextensionstage.h>

#include <dud/core/channels/stagerequest.h>
#include <dud/utils/sizedlist.h>
#include <netcalc/formats/delayphase.h>

#include <QDebug>
#include <QSettings>

#include <cmath>
#include <stdexcept>

namespace dud::core {

namespace {
bool isZero(double value)
{
    return std::abs(value) <= 1e-12;
}

std::complex<double> delayFactor(double f, double delay)
{
    return vna::electricalDelayForPoint(f, delay, 1.0);
}
} // namespace

double portExtensionLossFactor(double f, const PortExtensionParameters& r)
{
    if (r.lossCompensationMode == 0)
        return 1.0;
    const auto loss1Rule = [&] {
        // Guards the division by freq1; without a usable pair of loss and frequency just the DC
        // loss remains.
        if (!isZero(r.freq1) && !isZero(r.loss1))
            return r.loss1 * std::sqrt(f / r.freq1) + r.lossAtDc;
        return r.lossAtDc;
    };
    double loss = 0;
    // Equal frequencies would divide by ln(1) = 0: they take the one-frequency rule.
    if (r.lossCompensationMode != 1 && r.freq1 > 0 && !isZero(r.loss1) && r.freq2 > 0 && !isZero(r.loss2) &&
        r.freq1 != r.freq2) {
        // Fits a power law through the two given losses. With 1 dB at 1 GHz and 2 dB at 4 GHz, n =
        // ln(0.5) / ln(0.25) = 0.5, so at 4 GHz the loss is 1 * 4^0.5 = 2 dB, plus the loss at DC.
        // The magnitude of the ratio keeps the logarithm defined when the losses differ in sign.
        const double n = std::log(std::abs(r.loss1 / r.loss2)) / std::log(r.freq1 / r.freq2);
        loss = r.loss1 * std::pow(f / r.freq1, n) + r.lossAtDc;
    } else {
        loss = loss1Rule();
    }
    // These are decibels of amplitude, hence the 20. A positive loss gives a factor above 1 that
    // lifts the measured value: 2 dB becomes about 1.259.
    return std::pow(10.0, loss / 20.0);
}

PortExtensionStage::PortExtensionStage(int portCount)
    : ChannelMathProcessingStage(nullptr), m_records(static_cast<std::size_t>(std::max(portCount, 0)))
{}

// Returns a copy made under the lock, so the caller's record stays consistent while the stored one
// changes. A port outside the records throws.
PortExtensionParameters PortExtensionStage::record(int port) const
{
    const std::shared_lock lock(m_settingsMutex);
    if (port < 0 || port >= static_cast<int>(m_records.size()))
        throw std::out_of_range("port outside the port extension records");
    return m_records[static_cast<std::size_t>(port)];
}

void PortExtensionStage::setEnabled(bool enabled)
{
    if (m_enabled.exchange(enabled) != enabled)
        emit enabledChanged(enabled);
}

QFuture<void> PortExtensionStage::requestSetEnabled(bool enabled)
{
    return runOnStageThread(this, [this, enabled] { setEnabled(enabled); });
}

// Common path of the record setters below: each passes a small function that stores its value, and
// the signal to emit afterwards. The range check runs in the calling thread, so a wrong port
// throws at once and not through the future. The signal follows even when the value is unchanged.
template <class Field>
QFuture<void> PortExtensionStage::setField(int port, Field field, double value,
                                           void (PortExtensionStage::*signal)(int))
{
    if (port < 0 || port >= portsCount())
        throw std::out_of_range("port outside the port extension records");
    return runOnStageThread(this, [this, port, field, value, signal] {
        {
            // The inner scope ends the lock before the signal, because a directly connected slot
            // that calls record() would otherwise lock this mutex a second time on the same
            // thread. The stale flag is set under the lock so that chainImpl sees the new record
            // and the flag together.
            const std::unique_lock lock(m_settingsMutex);
            field(m_records[static_cast<std::size_t>(port)], value);
            m_factorsStale = true;
        }
        emit(this->*signal)(port);
    });
}

QFuture<void> PortExtensionStage::requestSetLossCompensationMode(int port, int mode)
{
    // setField carries the value as a double, which holds any 32-bit int exactly, so the mode
    // survives the round trip.
    return setField(
        port, [](PortExtensionParameters& r, double v) { r.lossCompensationMode = static_cast<int>(v); },
        mode, &PortExtensionStage::lossCompensationModeChanged);
}
QFuture<void> PortExtensionStage::requestSetDelay(int port, double seconds)
{
    return setField(
        port, [](PortExtensionParameters& r, double v) { r.delay = v; }, seconds,
        &PortExtensionStage::delayChanged);
}
QFuture<void> PortExtensionStage::requestSetLossAtDc(int port, double dB)
{
    return setField(
        port, [](PortExtensionParameters& r, double v) { r.lossAtDc = v; }, dB,
        &PortExtensionStage::lossAtDcChanged);
}
QFuture<void> PortExtensionStage::requestSetLoss1(int port, double dB)
{
    return setField(
        port, [](PortExtensionParameters& r, double v) { r.loss1 = v; }, dB,
        &PortExtensionStage::loss1Changed);
}
QFuture<void> PortExtensionStage::requestSetFreq1(int port, double hertz)
{
    return setField(
        port, [](PortExtensionParameters& r, double v) { r.freq1 = v; }, hertz,
        &PortExtensionStage::freq1Changed);
}
QFuture<void> PortExtensionStage::requestSetLoss2(int port, double dB)
{
    return setField(
        port, [](PortExtensionParameters& r, double v) { r.loss2 = v; }, dB,
        &PortExtensionStage::loss2Changed);
}
QFuture<void> PortExtensionStage::requestSetFreq2(int port, double hertz)
{
    return setField(
        port, [](PortExtensionParameters& r, double v) { r.freq2 = v; }, hertz,
        &PortExtensionStage::freq2Changed);
}

void PortExtensionStage::handleEvent(const std::shared_ptr<pipe::Event>& event)
{
    // chainImpl notices a new abscissa by comparing it with the one last used; the event also
    // covers a change which that comparison would not show.
    if (dynamic_cast<const AbscissaChangedEvent*>(event.get()))
        m_factorsStale = true;
    ChannelMathProcessingStage::handleEvent(event);
}

// Callers hold the settings lock.
void PortExtensionStage::refreshFactors()
{
    m_factorAbscissa = abscissa;
    const int n = abscissa ? abscissa->size() : 0;
    m_factors.assign(m_records.size(), {});
    m_identity.assign(m_records.size(), true);
    for (std::size_t p = 0; p < m_records.size(); ++p) {
        const auto& r = m_records[p];
        // A port needs no correction when loss compensation is off and the delay is exactly 0. Its
        // table stays empty, so m_identity must be checked before m_factors is indexed.
        m_identity[p] = r.lossCompensationMode == 0 && r.delay == 0.0;
        if (m_identity[p])
            continue;
        auto& factors = m_factors[p];
        factors.resize(static_cast<std::size_t>(n));
        for (int k = 0; k < n; ++k) {
            const double f = abscissa->at(k);
            factors[static_cast<std::size_t>(k)] = delayFactor(f, r.delay) * portExtensionLossFactor(f, r);
        }
    }
}

std::vector<ChangeDescription> PortExtensionStage::chainImpl(const ChangeDescription& change)
{
    if (!context.sparameters)
        return {change};
    const std::lock_guard dataLock(*context.sparameterMutex);
    if (!isEnabled() || !abscissa)
        return {change};
    const std::shared_lock settingsLock(m_settingsMutex);
    // The flag is tested first so that it is cleared whichever condition holds; the other way
    // round, a new abscissa would leave it set and cause a second rebuild.
    if (m_factorsStale.exchange(false) || m_factorAbscissa != abscissa)
        refreshFactors();
    const int a = change.activePort;
    try {
        if (a < 0 || a >= static_cast<int>(m_records.size()))
            throw std::out_of_range("active port outside the port extension records");
        for (int t : change.receivers) {
            if (t < 0 || t >= static_cast<int>(m_records.size()))
                throw std::out_of_range("test port outside the port extension records");
            auto& list = context.sparameters->at(vna::ScanPorts{t, a});
            const auto ua = static_cast<std::size_t>(a);
            const auto ut = static_cast<std::size_t>(t);
            // Here the whole factor would be 1, so the detach and the loop are spared.
            if (m_identity[ua] && (t == a || m_identity[ut]))
                continue;
            const qsizetype b = change.segment.begin();
            if (b < 0)
                continue;
            qsizetype count = change.segment.isOpen() ? list.size() - b : change.segment.length();
            // An open segment runs to the end of the list: from point 100 of 201 that is 101
            // values. The abscissa size is a bound too, because a factor table has one entry per
            // abscissa point and k indexes it directly.
            count = std::min({count, static_cast<qsizetype>(abscissa->size()) - b, list.size() - b});
            if (count <= 0)
                continue;
            utils::detachChecked(list);
            std::complex<double>* values = list.data();
            const auto factor = [&](std::size_t port, qsizetype k) {
                return m_identity[port] ? std::complex<double>(1.0, 0.0)
                                        : m_factors[port][static_cast<std::size_t>(k)];
            };
            // Reflection: (E·L)² of the port; transmission: the product of both ports' factors.
            for (qsizetype k = b; k < b + count; ++k) {
                // With 1 dB on one port and 2 dB on the other, transmission gains 3 dB, a factor
                // of about 1.413; reflection at the 2 dB port counts its loss twice and gains 4
                // dB.
                const std::complex<double> fa = factor(ua, k);
                values[k] *= t == a ? fa * fa : fa * factor(ut, k);
            }
        }
    } catch (const std::exception& error) {
        // The exception ends here: the change is passed on as it came, and receivers handled
        // before the bad one stay corrected.
        qWarning().noquote() << "PortExtensionStage::chainImpl error: " << error.what();
    }
    return {change};
}

void PortExtensionStage::save(QSettings& settings) const
{
    const std::shared_lock lock(m_settingsMutex);
    settings.setValue("enabled", isEnabled());
    settings.beginWriteArray("portExtensions", static_cast<int>(m_records.size()));
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        settings.setArrayIndex(static_cast<int>(i));
        const auto& r = m_records[i];
        settings.setValue("mode", r.lossCompensationMode);
        settings.setValue("delay", r.delay);
        settings.setValue("lossAtDc", r.lossAtDc);
        settings.setValue("loss1", r.loss1);
        settings.setValue("freq1", r.freq1);
        settings.setValue("loss2", r.loss2);
        settings.setValue("freq2", r.freq2);
    }
    settings.endArray();
}

void PortExtensionStage::recall(QSettings& settings)
{
    bool enabled = settings.value("enabled", false).toBool();
    const int size = settings.beginReadArray("portExtensions");
    bool read = false;
    {
        const std::unique_lock lock(m_settingsMutex);
        if (size != static_cast<int>(m_records.size())) {
            // With another number of ports no record is touched and the stage is switched off.
            enabled = false;
            qWarning().noquote()
                << "PortExtensionStage::recall: invalid count of port extensions, current state might "
                   "belong to another device. Expected:"
                << m_records.size() << " Actual:" << size;
        } else {
            for (int i = 0; i < size; ++i) {
                settings.setArrayIndex(i);
                auto& r = m_records[static_cast<std::size_t>(i)];
                // A value of the file that is no finite number (or no known mode) is refused as
                // the setters refuse it: the port keeps its value and the others are applied.
                const auto take = [&settings, i](const char* key, double& field) {
                    bool ok = false;
                    // A missing key counts as 0 and overwrites the field; text such as inf
                    // converts but fails the finite test.
                    const double value = settings.value(key, 0.0).toDouble(&ok);
                    if (ok && std::isfinite(value))
                        field = value;
                    else
                        qWarning().noquote() << "PortExtensionStage::recall: value" << key << "of port" << i
                                             << "is no finite number; kept"
                                             << field;
                };
                bool modeOk = false;
                const int mode = settings.value("mode", 0).toInt(&modeOk);
                if (modeOk && mode >= static_cast<int>(portextension::LossCompensationMode::None) &&
                    mode <= static_cast<int>(portextension::LossCompensationMode::Loss2))
                    r.lossCompensationMode = mode;
                else
                    qWarning().noquote() << "PortExtensionStage::recall: unknown loss compensation mode of port"
                                         << i << "; kept" << r.lossCompensationMode;
                take("delay", r.delay);
                take("lossAtDc", r.lossAtDc);
                take("loss1", r.loss1);
                take("freq1", r.freq1);
                take("loss2", r.loss2);
                take("freq2", r.freq2);
            }
            read = size > 0;
            m_factorsStale = true;
        }
    }
    // Needed after a mismatch too, because beginReadArray entered the array in both cases.
    settings.endArray();
    if (read) {
        // Sent once the lock is gone and for each port, also where a refused value was kept.
        for (int i = 0; i < size; ++i) {
            emit lossCompensationModeChanged(i);
            emit delayChanged(i);
            emit lossAtDcChanged(i);
            emit loss1Changed(i);
            emit freq1Changed(i);
            emit loss2Changed(i);
            emit freq2Changed(i);
        }
    }
    // Comes last, so listeners of enabledChanged find the recalled records in place.
    setEnabled(enabled);
}

} // namespace dud::core

#include <dud/core/stages/moc_portextensionstage.cpp>
