/*
 * Turns raw S-parameters into corrected ones by applying system and user correctors to each
 * incoming change. chainImpl first copies uncorrected pairs and runs the system correctors, then
 * lets the user correctors write their pairs and merges the reported changes. Which pairs are
 * copied and which system correctors run follows from m_types, worked out again whenever a
 * corrector list or an enable flag changes. The results live in m_table under m_dataMutex, while
 * separate mutexes protect the two corrector lists; steps that need several of them take them
 * together to avoid deadlock.
 */
#include <dud/core/stages/sparametercorrectionstage.h>

#include <dud/core/channels/dataproviders.h>
#include <dud/core/channels/stagerequest.h>
#include <dud/utils/sizedlist.h>

#include <QDebug>

#include <algorithm>
#include <map>
#include <stdexcept>

namespace dud::core {

// A negative port count becomes 0, which makes every pair invalid. m_types is sized from
// m_portsCount, so m_portsCount must be declared before it in the class.
SParameterCorrectionStage::SParameterCorrectionStage(int portsCount, QObject* parent)
    : ChannelMathProcessingStage(parent), m_portsCount(std::max(portsCount, 0)),
      m_types(static_cast<std::size_t>(m_portsCount * m_portsCount), None)
{}

ChannelStageContext SParameterCorrectionStage::generateContext() const
{
    // Later stages keep the upstream receiver data but see this stage's table in place of the raw
    // one. The pointers refer to members, so the context must not outlive the stage.
    ChannelStageContext next = context;
    next.sparameters = &m_table;
    next.sparameterMutex = &m_dataMutex;
    return next;
}

bool SParameterCorrectionStage::validPair(const vna::ScanPorts& p) const
{
    return p.testPort >= 0 && p.activePort >= 0 && p.testPort < m_portsCount && p.activePort < m_portsCount;
}

SParameterCorrectionStage::ParameterCorrectionType& SParameterCorrectionStage::typeOf(const vna::ScanPorts& p)
{
    // One row per test port: with 2 ports, test port 1 and active port 0 give index 2. There is no
    // range check, so callers test validPair first.
    return m_types[static_cast<std::size_t>(p.testPort * m_portsCount + p.activePort)];
}

SParameterCorrectionStage::ParameterCorrectionType
SParameterCorrectionStage::correctionType(const vna::ScanPorts& p) const
{
    const std::lock_guard lock(m_systemMutex);
    return validPair(p) ? m_types[static_cast<std::size_t>(p.testPort * m_portsCount + p.activePort)] : None;
}

// Every request changes one setting with both corrector locks held, works out the correction
// types again and, once the locks are released, emits the setting's signal. A change that finds
// the value already set (returns false) does nothing more.
template <class Change>
QFuture<void> SParameterCorrectionStage::requestChange(Change change,
                                                       void (SParameterCorrectionStage::*changed)())
{
    return runOnStageThread(this, [this, change = std::move(change), changed]() mutable {
        {
            // updateParameterCorrectionTypes locks both of these again on the same thread, so they
            // must be recursive mutexes.
            const std::scoped_lock lock(m_systemMutex, m_userMutex);
            if (!change())
                return;
            updateParameterCorrectionTypes();
        }
        emit(this->*changed)();
    });
}

QFuture<void> SParameterCorrectionStage::requestEnableSystemCorrection(bool enabled)
{
    return requestChange([this, enabled] { return m_systemEnabled.exchange(enabled) != enabled; },
                         &SParameterCorrectionStage::systemCorrectionEnabledChanged);
}

QFuture<void> SParameterCorrectionStage::requestEnableUserCorrection(bool enabled)
{
    return requestChange([this, enabled] { return m_userEnabled.exchange(enabled) != enabled; },
                         &SParameterCorrectionStage::userCorrectionEnabledChanged);
}

QFuture<void> SParameterCorrectionStage::requestSetSystemCorrectors(const Correctors& correctors)
{
    return requestChange(
        [this, correctors] {
            m_systemCorrectors = correctors;
            // The lists are not compared, so setting correctors recomputes the types and signals
            // even if the new list equals the old one.
            return true;
        },
        &SParameterCorrectionStage::systemCorrectorsChanged);
}

QFuture<void> SParameterCorrectionStage::requestSetUserCorrectors(const Correctors& correctors)
{
    return requestChange(
        [this, correctors] {
            m_userCorrectors = correctors;
            return true;
        },
        &SParameterCorrectionStage::userCorrectorsChanged);
}

void SParameterCorrectionStage::updateParameterCorrectionTypes()
{
    const std::lock_guard lock(m_systemMutex);
    // Starts from nothing, so pairs of removed correctors fall back to None and are passed through
    // raw.
    std::fill(m_types.begin(), m_types.end(), None);
    for (const auto& corrector : m_systemCorrectors) {
        for (const auto& pair : corrector->correctedPorts()) {
            if (validPair(pair))
                typeOf(pair) = m_systemEnabled.load() ? System : None;
        }
    }
    if (!useUserCorrection())
        return;
    const std::lock_guard userLock(m_userMutex);
    for (const auto& user : m_userCorrectors) {
        const auto userPairs = user->correctedPorts();
        for (const auto& system : m_systemCorrectors) {
            const auto systemPairs = system->correctedPorts();
            // A single shared pair is enough to count as overlap, because a system corrector is
            // switched off as a whole and not pair by pair.
            const bool overlaps =
                std::any_of(systemPairs.begin(), systemPairs.end(), [&](const vna::ScanPorts& p) {
                    return std::find(userPairs.begin(), userPairs.end(), p) != userPairs.end();
                });
            if (!overlaps)
                continue;
            // Suppose a system corrector covers all four pairs of two ports and the only user
            // corrector covers just 0/0. All four become None here, then 0/0 becomes User, and the
            // other three are passed through raw.
            for (const auto& pair : systemPairs) {
                if (validPair(pair))
                    typeOf(pair) = None;
            }
        }
        for (const auto& pair : userPairs) {
            if (validPair(pair))
                typeOf(pair) = User;
        }
    }
}

bool SParameterCorrectionStage::useUserCorrection() const
{
    const std::lock_guard lock(m_userMutex);
    return m_userEnabled.load() && !m_userCorrectors.empty();
}

bool SParameterCorrectionStage::shouldApplySystemCorrection(
    const std::shared_ptr<ICorrector>& corrector) const
{
    const std::lock_guard lock(m_systemMutex);
    for (const auto& pair : corrector->correctedPorts()) {
        if (validPair(pair) &&
            m_types[static_cast<std::size_t>(pair.testPort * m_portsCount + pair.activePort)] == System)
            return true;
    }
    return false;
}

SParameterCorrectionStage::Correctors
SParameterCorrectionStage::findReadySystemCorrectors(int activePort, const Correctors& list) const
{
    Correctors ready;
    if (!m_systemEnabled.load())
        return ready;
    for (const auto& corrector : list) {
        // Being enabled is not sufficient: the corrector must also report that it is ready for
        // this active port. Until then its System pairs keep their earlier values in the table.
        if (shouldApplySystemCorrection(corrector) && corrector->readyForCorrection(activePort))
            ready.push_back(corrector);
    }
    return ready;
}

SParameterCorrectionStage::Correctors
SParameterCorrectionStage::findReadyUserCorrectors(int activePort, const Correctors& list) const
{
    Correctors ready;
    if (!m_userEnabled.load())
        return ready;
    // Unlike the system search, this one does not consult m_types; the enable flag and the
    // corrector's readiness decide.
    for (const auto& corrector : list) {
        if (corrector->readyForCorrection(activePort))
            ready.push_back(corrector);
    }
    return ready;
}

std::vector<const ICorrector*> SParameterCorrectionStage::enabledSystemCorrectors() const
{
    const std::lock_guard lock(m_systemMutex);
    // These plain pointers do not keep the correctors alive. They must not be used after the
    // corrector list has been replaced.
    std::vector<const ICorrector*> result;
    for (const auto& corrector : m_systemCorrectors) {
        if (shouldApplySystemCorrection(corrector))
            result.push_back(corrector.get());
    }
    return result;
}

std::optional<SParameterCorrectionStage::TermsGuard>
SParameterCorrectionStage::getApplicableTerms(const vna::ScanPorts& ports) const
{
    // The lock moves into the returned guard, so the terms stay valid while it exists. A guard
    // that is held for long blocks corrector changes and user correction. The enable flag is not
    // checked, so terms are found even with user correction off.
    std::unique_lock lock(m_userMutex);
    for (const auto& corrector : m_userCorrectors) {
        const auto pairs = corrector->correctedPorts();
        if (std::find(pairs.begin(), pairs.end(), ports) != pairs.end())
            return TermsGuard(corrector->adaptedTerms(), std::move(lock));
    }
    return std::nullopt;
}

std::optional<SParameterCorrectionStage::ListGuard>
SParameterCorrectionStage::termData(vna::ErrorTerms::TermType type, const vna::ScanPorts& ports) const
{
    std::unique_lock lock(m_userMutex);
    for (const auto& corrector : m_userCorrectors) {
        const auto pairs = corrector->correctedPorts();
        if (std::find(pairs.begin(), pairs.end(), ports) == pairs.end())
            continue;
        const vna::ErrorTerms& terms = corrector->adaptedTerms();
        // The first corrector covering the pair decides. If it lacks this term, later correctors
        // are not searched.
        if (!terms.hasTerm(type, ports))
            return std::nullopt;
        return ListGuard(terms.term(type, ports), std::move(lock));
    }
    return std::nullopt;
}

bool SParameterCorrectionStage::contains(const vna::ScanPorts& ports) const
{
    const std::lock_guard lock(m_dataMutex);
    return m_table.contains(ports);
}

SParameterCorrectionStage::ListGuard SParameterCorrectionStage::data(const vna::ScanPorts& ports) const
{
    std::unique_lock lock(m_dataMutex);
    const auto it = m_table.find(ports);
    if (it == m_table.end()) {
        // Released before throwing, so the mutex is already free while the exception is built and
        // travels up.
        lock.unlock();
        throw std::out_of_range("no corrected S-parameters for the port pair");
    }
    return ListGuard(it->second, std::move(lock));
}

void SParameterCorrectionStage::handleEvent(const std::shared_ptr<pipe::Event>& event)
{
    if (const auto* configure = dynamic_cast<const MeasureConfigureEvent*>(event.get())) {
        const std::lock_guard lock(m_dataMutex);
        m_table.clear();
        // Without an abscissa the lists start empty, and a later abscissa event gives them their
        // size. Thus the two events may arrive in either order.
        const int n = abscissa ? abscissa->size() : 0;
        for (const auto& pair : configure->portsToMeasure)
            m_table[pair] = utils::sizedList<std::complex<double>>(n);
    } else if (const auto* changed = dynamic_cast<const AbscissaChangedEvent*>(event.get())) {
        const std::lock_guard lock(m_dataMutex);
        // The size is taken from the event itself, not from the abscissa member. Replacing each
        // list also drops results computed for the old axis.
        const int n = changed->abscissa() ? changed->abscissa()->size() : 0;
        for (auto& [pair, list] : m_table)
            list = utils::sizedList<std::complex<double>>(n);
    }
    ChannelMathProcessingStage::handleEvent(event);
}

std::vector<ChangeDescription> SParameterCorrectionStage::chainImpl(const ChangeDescription& change)
{
    if (!context.sparameters || !context.receiverData)
        return {};
    // This pass must come first, as the user correctors add their receivers to the descriptions it
    // returns.
    auto result = updateDataWithoutUserCorrection(change);
    if (useUserCorrection())
        applyUserCorrection(change, result);
    return result;
}

namespace {
// A segment that reaches past a list is clipped to it.
utils::Segment clip(const utils::Segment& segment, qsizetype size)
{
    return segment.resolved(static_cast<int>(size));
}
} // namespace

std::vector<ChangeDescription>
SParameterCorrectionStage::updateDataWithoutUserCorrection(const ChangeDescription& change)
{
    std::vector<ChangeDescription> result;
    const utils::Segment& s = change.segment;
    if (!s.isValid())
        return result;
    const int a = change.activePort;
    std::unique_lock rawLock(*context.sparameterMutex, std::defer_lock);
    std::unique_lock dataLock(m_dataMutex, std::defer_lock);
    std::unique_lock receiverLock(*context.receiverMutex, std::defer_lock);
    std::unique_lock systemLock(m_systemMutex, std::defer_lock);
    // Takes the upstream table, the own table, the receiver data and the system correctors in one
    // deadlock-free step, so the whole change is computed from one consistent state.
    std::lock(rawLock, dataLock, receiverLock, systemLock);

    std::set<int> passThrough;
    for (int t : change.receivers) {
        const vna::ScanPorts pair{t, a};
        const auto rawIt = context.sparameters->find(pair);
        if (rawIt == context.sparameters->end())
            continue;
        const auto& raw = rawIt->second;
        // Adds an empty list if the pair is not in the table yet; the size check below then skips
        // the copy.
        auto& out = m_table[pair];
        const ParameterCorrectionType type = validPair(pair) ? typeOf(pair) : None;
        // System pairs are left to the correctors further down and User pairs to
        // applyUserCorrection. Copying them here would put raw values over corrected ones.
        if (type != None || raw.isEmpty())
            continue;
        if (!out.isEmpty()) {
            const utils::Segment clipped = clip(s, std::min(raw.size(), out.size()));
            // The segment's end is its last index, hence the + 1: a segment of 10 to 19 copies ten
            // values.
            if (clipped.isValid())
                std::copy(raw.constData() + clipped.begin(), raw.constData() + clipped.end() + 1,
                          out.data() + clipped.begin());
        }
        passThrough.insert(t);
    }
    if (!passThrough.empty())
        result.push_back(ChangeDescription{a, std::move(passThrough), s});

    const Correctors ready = findReadySystemCorrectors(a, m_systemCorrectors);
    if (ready.empty())
        return result;
    RDataProvider reference(context.receiverData);
    TDataProvider test(context.receiverData);
    SDataProvider rawProvider(*context.sparameters, m_portsCount);
    SDataProvider output(m_table, m_portsCount);
    // Grouped by active port, because one corrector can change more than the port just measured. A
    // corrector for all pairs of two ports yields two descriptions, active port 0 and active port
    // 1, each with receivers 0 and 1.
    std::map<int, std::set<int>> collected;
    for (const auto& corrector : ready) {
        try {
            // Exceptions are caught per corrector, so one failure does not keep the remaining
            // correctors from running.
            corrector->applyCorrection(ICorrector::Input{&reference, &rawProvider, &test}, s, &output);
        } catch (const std::exception& error) {
            qWarning() << "SParameterCorrectionStage: system correction failed:" << error.what();
        }
        for (const auto& pair : corrector->correctedPorts())
            collected[pair.activePort].insert(pair.testPort);
    }
    for (auto& [active, receivers] : collected)
        result.push_back(ChangeDescription{active, std::move(receivers), s});
    return result;
}

void SParameterCorrectionStage::applyUserCorrection(const ChangeDescription& change,
                                                    std::vector<ChangeDescription>& result)
{
    const utils::Segment& s = change.segment;
    if (!s.isValid()) {
        qWarning() << "invalid segment";
        return;
    }
    std::unique_lock rawLock(*context.sparameterMutex, std::defer_lock);
    std::unique_lock dataLock(m_dataMutex, std::defer_lock);
    std::unique_lock receiverLock(*context.receiverMutex, std::defer_lock);
    std::unique_lock userLock(m_userMutex, std::defer_lock);
    std::lock(rawLock, dataLock, receiverLock, userLock);

    // Checks the enable flag again, since the user mutex was free between the test in chainImpl
    // and the lock above.
    const Correctors ready = findReadyUserCorrectors(change.activePort, m_userCorrectors);
    if (ready.empty())
        return;
    RDataProvider reference(context.receiverData);
    TDataProvider test(context.receiverData);
    SDataProvider rawProvider(*context.sparameters, m_portsCount);
    SDataProvider output(m_table, m_portsCount);
    std::map<int, std::set<int>> collected;
    for (const auto& corrector : ready) {
        // The corrector writes its pairs through the output provider, which must hold them.
        for (const auto& pair : corrector->correctedPorts()) {
            // Existing lists are kept, so points outside this segment survive from earlier chunks.
            if (!m_table.contains(pair))
                m_table[pair] = QList<std::complex<double>>(abscissa ? abscissa->size() : 0);
        }
        try {
            corrector->applyCorrection(ICorrector::Input{&reference, &rawProvider, &test}, s, &output);
        } catch (const std::exception& error) {
            qWarning() << "SParameterCorrectionStage: user correction failed:" << error.what();
        }
        for (const auto& pair : corrector->correctedPorts())
            collected[pair.activePort].insert(pair.testPort);
    }
    for (auto& [active, receivers] : collected) {
        // Looks for a description of the same active port and range to extend. If the first pass
        // reported receiver 1 and a user corrector wrote receiver 0, the entry becomes 0 and 1,
        // and later stages handle one change instead of two.
        const auto it = std::find_if(result.begin(), result.end(), [&](const ChangeDescription& c) {
            return c.activePort == active && c.segment == s;
        });
        if (it != result.end())
            it->receivers.insert(receivers.begin(), receivers.end());
        else
            result.push_back(ChangeDescription{active, std::move(receivers), s});
    }
}

} // namespace dud::core

#include <dud/core/stages/moc_sparametercorrectionstage.cpp>
