/*
 * Keeps corrected copies of the R and T receiver lists of the previous averaging stage. For each
 * receiver of a change, chainImpl copies the changed segment from the previous stage, multiplies
 * it with the receiver's factors from the snapshot and passes the change on as it came. The two
 * tables share one recursive mutex, and dataR and dataT hand that lock out together with the list
 * they return. A new snapshot leaves the stored lists as they are, so its factors take effect with
 * the changes that follow.
 */
#include <dud/core/stages/userreceivercorrectionstage.h>

#include <dud/core/channels/stagerequest.h>
#include <dud/core/stages/receiveraveragingstage.h>

#include <stdexcept>

namespace dud::core {

UserReceiverCorrectionStage::UserReceiverCorrectionStage(ReceiverAveragingStage* previous, QObject* parent)
    : ChannelMathProcessingStage(parent), m_previous(previous)
{}

QFuture<void> UserReceiverCorrectionStage::requestSetSnapshot(ReceiverCorrectionSnapshot snapshot)
{
    // Held by a shared pointer so that copying the lambda copies no factor lists, and so that the
    // snapshot can be moved out although the captures of a non-mutable lambda are const.
    auto shared = std::make_shared<ReceiverCorrectionSnapshot>(std::move(snapshot));
    return runOnStageThread(this, [this, shared] { m_snapshot = std::move(*shared); });
}

bool UserReceiverCorrectionStage::containsR(const vna::ScanPorts& ports) const
{
    const std::lock_guard lock(m_mutex);
    return m_dataR.contains(ports);
}

bool UserReceiverCorrectionStage::containsT(const vna::ScanPorts& ports) const
{
    const std::lock_guard lock(m_mutex);
    return m_dataT.contains(ports);
}

namespace {
using Table = QHash<vna::ScanPorts, QList<std::complex<double>>>;
UserReceiverCorrectionStage::ListGuard guardOf(Table& table, const vna::ScanPorts& ports,
                                               std::recursive_mutex& mutex)
{
    std::unique_lock lock(mutex);
    // Looked up with find, because operator[] would insert an empty list for an unknown pair and
    // containsR or containsT would then report it as present.
    const auto it = table.find(ports);
    if (it == table.end()) {
        lock.unlock();
        throw std::out_of_range("no receiver data for the port pair");
    }
    // The lock moves into the guard, so other threads cannot change the table for as long as the
    // caller keeps the guard.
    return UserReceiverCorrectionStage::ListGuard(*it, std::move(lock));
}

// Copies the source's segment into the stored list (the whole list when the length changed) and
// multiplies it with the correction factors when they fit.
void correct(QList<std::complex<double>>& entry, const QList<std::complex<double>>& source,
             const utils::Segment& s, const QList<std::complex<double>>* factors)
{
    if (entry.size() != source.size()) {
        entry = source;
    } else {
        // Both ends of a segment are inclusive, hence the + 1 here and the <= below: 2 to 4 copies
        // three values.
        const utils::Segment clipped = s.resolved(static_cast<int>(source.size()));
        if (!clipped.isValid())
            return;
        // Raw pointers: the copy runs as one block move.
        std::copy(source.constData() + clipped.begin(), source.constData() + clipped.end() + 1,
                  entry.data() + clipped.begin());
    }
    // Missing factors, or factors for another number of points, leave the values as copied,
    // without correction.
    if (!factors || factors->size() != entry.size())
        return;
    const utils::Segment clipped = s.resolved(static_cast<int>(entry.size()));
    if (!clipped.isValid())
        return;
    // The copy above has just replaced the earlier products with source values, so a segment that
    // is reported twice is still multiplied only once. Taking the pointer first also detaches the
    // list once instead of checking at each value.
    std::complex<double>* values = entry.data();
    for (int i = clipped.begin(); i <= clipped.end(); ++i)
        values[i] *= (*factors)[i];
}
} // namespace

UserReceiverCorrectionStage::ListGuard UserReceiverCorrectionStage::dataR(const vna::ScanPorts& ports) const
{
    return guardOf(m_dataR, ports, m_mutex);
}

UserReceiverCorrectionStage::ListGuard UserReceiverCorrectionStage::dataT(const vna::ScanPorts& ports) const
{
    return guardOf(m_dataT, ports, m_mutex);
}

void UserReceiverCorrectionStage::resetData()
{
    const std::lock_guard lock(m_mutex);
    m_dataT.clear();
    m_dataR.clear();
}

std::vector<ChangeDescription> UserReceiverCorrectionStage::chainImpl(const ChangeDescription& change)
{
    if (!m_previous)
        return {change};
    for (int r : change.receivers) {
        // The lists are kept per receiver and active port, but the factors are found by receiver
        // alone: receiver 0 gets the same factors for active ports 0 and 1.
        const vna::ScanPorts k{r, change.activePort};
        const auto cT = m_snapshot.correctionsT.constFind(r);
        const auto cR = m_snapshot.correctionsR.constFind(r);
        if (!m_previous->contains(k))
            continue;
        // The source lists are fetched before this stage's own mutex is taken; keep that order
        // wherever both are needed.
        const auto sourceT = m_previous->dataT(k);
        const auto sourceR = m_previous->dataR(k);
        const std::lock_guard lock(m_mutex);
        correct(m_dataT[k], *sourceT, change.segment,
                cT == m_snapshot.correctionsT.constEnd() ? nullptr : &*cT);
        correct(m_dataR[k], *sourceR, change.segment,
                cR == m_snapshot.correctionsR.constEnd() ? nullptr : &*cR);
    }
    return {change};
}

} // namespace dud::core

#include <dud/core/stages/moc_userreceivercorrectionstage.cpp>
