/*
 * Models the characterization slots of one module, with the factory slot first and the user slots
 * after it, and the name and value rows of the selected slot. Data reaches the list in two ways,
 * as answers to its own questions and as changes told by the device's watcher, and both end in
 * showCharacterization on the list's thread. The selected index, the slot count and the presence
 * flag are the shared state: a new index clears the flag and asks for the record again, and a
 * shrinking count can move the index.
 */
#include <dud/core/externaldevices/acmcharacterizationlists.h>

#include "acmvaluetext.h"

#include <dud/core/externaldevices/acmcharacterizationcheck.h>
#include <dud/core/externaldevices/acmcharacterizationsegmentlist.h>
#include <dud/core/externaldevices/acmdeviceview.h>
#include <dud/utils/futures.h>
#include <dud/utils/leapseconds.h>

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

namespace dud::core {

namespace {

// The switch works on the number, so a value outside the known three gives an empty text.
QString genderText(devices::acm::Connector::Gender gender)
{
    switch (static_cast<int>(gender)) {
    case 0:
        return QObject::tr("Male");
    case 1:
        return QObject::tr("Female");
    case 2:
        return QObject::tr("None");
    default:
        return {};
    }
}

} // namespace

// --- AcmCharacterizationPropertyList --------------------------------------------------------------

AcmCharacterizationPropertyList::AcmCharacterizationPropertyList(QObject* parent) : ValueCollection(parent) {}

AcmCharacterizationPropertyList::~AcmCharacterizationPropertyList() = default;

// Leap seconds are taken out on the way to Unix time; the C locale and UTC keep the text
// independent of the user's language and time zone.
QString AcmCharacterizationPropertyList::dateTimeText(std::int64_t ticks)
{
    const std::int64_t ms = utils::LeapSeconds::utcTicksToUnixMs(ticks);
    return QLocale::c().toString(QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()), "MMM d, yyyy, hh:mm");
}

void AcmCharacterizationPropertyList::setCharacterizationData(devices::acm::CharacterizationData data)
{
    // The size test matters for the first call: an empty record equals the initial m_data, yet the
    // rows still have to be built once.
    if (data == m_data && size() > 0)
        return;
    m_data = std::move(data);
    refresh();
}

void AcmCharacterizationPropertyList::refresh()
{
    // A record equal to a default one means nothing to show: the fixed rows keep their names,
    // their values are blanked in add, and the segment list and port rows are left out.
    const bool empty = m_data == devices::acm::CharacterizationData();
    std::vector<std::unique_ptr<AcmCharacterizationProperty>> rows;
    const auto add = [&](QString name, QString value, std::unique_ptr<QObject> extention = {}) {
        rows.push_back(std::make_unique<AcmCharacterizationProperty>(AcmCharacterizationProperty{
            std::move(name), empty ? QString() : std::move(value), std::move(extention)}));
    };
    const auto& segments = m_data.segments;
    const QString sweepType = segments.empty()       ? tr("Empty")
                              : segments.size() == 1 ? tr("Linear")
                                                     : tr("Segment");
    add(tr("Date & Time"), dateTimeText(m_data.dateTime));
    add(tr("Minimum Frequency"), acmValueText(m_data.minFrequency, units::UnitType::Hertz));
    add(tr("Maximum Frequency"), acmValueText(m_data.maxFrequency, units::UnitType::Hertz));
    add(tr("Points"), QString::number(m_data.points));
    // The row owns the segment list. Having this object as its parent too does no harm, since a
    // QObject deleted with its row takes itself off the parent's children.
    add(tr("Sweep Type"), sweepType,
        empty ? nullptr : std::make_unique<AcmCharacterizationSegmentList>(segments, this));
    add(tr("Temperature"), acmValueText(m_data.temperature, units::UnitType::Celsius));
    add(tr("Analyzer"), QString::fromStdString(m_data.analyzer));
    add(tr("Location"), QString::fromStdString(m_data.location));
    add(tr("Operator"), QString::fromStdString(m_data.operatorName));
    if (!empty) {
        for (const auto& record : m_data.connectors) {
            // Port numbers count from 0 and become letters from A: port 2 gives 65 + 2, which is
            // C. Anything above 25 is held at Z, so port 30 also reads Z.
            const QChar letter(static_cast<char16_t>(65 + std::min<std::uint32_t>(record.port, 25)));
            // Both texts go in through one arg call, so a percent sign inside the connector type
            // is not taken for a placeholder.
            add(tr("Port %1").arg(letter),
                QStringLiteral("%1 %2").arg(QString::fromStdString(record.type), genderText(record.gender)));
        }
    }
    reset(std::move(rows));
}

// The Extention role hands out a plain pointer that the row keeps owning, so it must not be used
// after the rows are replaced. It is null for every row but the sweep type.
QVariant AcmCharacterizationPropertyList::get(int row, int role) const
{
    if (row < 0 || row >= size())
        return {};
    const AcmCharacterizationProperty* property = (*this)[row];
    switch (role) {
    case Display:
    case Name:
        return property->name;
    case Value:
        return property->value;
    case Extention:
        return QVariant::fromValue(property->extention.get());
    default:
        return {};
    }
}

QHash<int, QByteArray> AcmCharacterizationPropertyList::roleNames() const
{
    static const QHash<int, QByteArray> roles = {
        {Display, "display"}, {Name, "name"}, {Value, "value"}, {Extention, "extention"}};
    return roles;
}

// --- AcmCharacterizationList ----------------------------------------------------------------------

class AcmCharacterizationList::AcmDeviceObserver : public devices::IAcmDevice::IWatcher::IObserver
{
public:
    explicit AcmDeviceObserver(AcmCharacterizationList* list) : m_list(list) {}

    void characterizationChanged(std::uint32_t index, const devices::acm::CharacterizationData& data) override
    {
        // Queued with the list as context, so the work runs on the list's thread whichever thread
        // the watcher calls from, and Qt drops it if the list is destroyed first.
        QMetaObject::invokeMethod(
            m_list,
            [list = m_list, index, data] {
                // Compared on delivery and not on arrival, because the selection may change while
                // the call waits in the queue.
                if (index == list->m_index)
                    list->showCharacterization(data);
            },
            Qt::QueuedConnection);
    }
    void userCharacterizationCountChanged(unsigned count) override
    {
        QMetaObject::invokeMethod(
            m_list, [list = m_list, count] { list->setUserCharacterizationCount(count); },
            Qt::QueuedConnection);
    }
    void connectionStateChanged(devices::IAcmDevice::ConnectionState state) override
    {
        QMetaObject::invokeMethod(
            m_list,
            [list = m_list, state] {
                // A new connection reads the selected slot again. Any other state only clears the
                // presence flag; the property rows keep the last record.
                if (state == devices::IAcmDevice::ConnectionState::Connected)
                    list->requestCharacterizationData();
                else
                    list->setCharacterizationPresent(false);
            },
            Qt::QueuedConnection);
    }

private:
    AcmCharacterizationList* m_list;
};

AcmCharacterizationList::AcmCharacterizationList(AcmDeviceAssociation device, QObject* parent)
    : QAbstractListModel(parent), m_device(device), m_observer(std::make_unique<AcmDeviceObserver>(this)),
      m_properties(this)
{
    if (!m_device)
        return;
    m_watch.start(m_device, this, m_observer.get(), [this] { refresh(); });
}

AcmCharacterizationList::~AcmCharacterizationList()
{
    // The watch was given a bare pointer to the observer, so it has to stop before the observer is
    // freed.
    m_watch.stop();
    m_observer.reset();
}

// Makes the list match the module and returns whether it was replaced. Nothing happens if the list
// already serves the same device, or if there is neither a module nor a list. Without a module an
// existing list is dropped and the pointer stays null.
bool AcmCharacterizationList::renew(std::unique_ptr<AcmCharacterizationList>& list, const AcmDeviceView* module,
                                    QObject* owner)
{
    if (module ? list && list->acmDevice() == module->acmDevice() : !list)
        return false;
    if (list) {
        // The owner stops hearing the old list at once, but the object lives on until the event
        // loop runs again, so a caller still inside one of its signals does not return into freed
        // memory.
        QObject::disconnect(list.get(), nullptr, owner, nullptr);
        list.release()->deleteLater();
    }
    if (module)
        list = std::make_unique<AcmCharacterizationList>(module->acmDevice(), owner);
    return true;
}

void AcmCharacterizationList::refresh()
{
    if (!m_device)
        return;
    utils::onFinished(m_device->userCharacterizationCount(), this, [this](auto done) {
        // A question that was canceled or brought no result leaves the count alone, whereas an
        // answer holding an error counts as no user slots and so sends a user selection back to
        // Factory.
        if (done.isCanceled() || done.resultCount() == 0)
            return;
        const auto count = done.result();
        setUserCharacterizationCount(count ? *count : 0u);
    });
    requestCharacterizationData();
}

void AcmCharacterizationList::requestCharacterizationData()
{
    if (!m_device)
        return;
    const CharacterizationIndex requested = m_index;
    utils::onFinished(m_device->characterizationData(requested), this, [this, requested](auto done) {
        if (done.isCanceled() || done.resultCount() == 0 || requested != m_index)
            return; // a late answer for another characterization is dropped
        const auto answer = done.result();
        // A failed read is passed on as an empty record, so the slot shows as absent and does not
        // keep the previous slot's values.
        showCharacterization(answer ? *answer : devices::acm::CharacterizationData());
    });
}

void AcmCharacterizationList::setCharacterizationIndex(CharacterizationIndex index)
{
    // An index past the end is pulled back to the last slot: with 3 user slots, 7 becomes 2. While
    // the count is 0 the index is taken as it is, so a choice made before the count is known
    // survives until a different count arrives.
    if (index != Factory && m_count != 0 && index > m_count - 1)
        index = m_count - 1;
    if (index == m_index)
        return;
    m_index = index;
    emit characterizationIndexChanged();
    emit canEraseChanged();
    // Cleared before asking, so that the former slot's presence does not stand for the new one
    // while the answer is on its way.
    setCharacterizationPresent(false);
    requestCharacterizationData();
}

void AcmCharacterizationList::setUserCharacterizationCount(unsigned count)
{
    if (count == m_count)
        return;
    beginResetModel();
    m_count = count;
    endResetModel();
    emit characterizationCountChanged();
    // Done after the reset, so that listeners to the index already see the new rows. With index 4
    // selected, a count of 3 moves it to 2 and a count of 0 to Factory; a Factory selection is not
    // touched.
    if (m_index != Factory && m_index >= count)
        setCharacterizationIndex(count == 0 ? Factory : count - 1);
}

void AcmCharacterizationList::showCharacterization(const devices::acm::CharacterizationData& data)
{
    // An erased slot is announced with an empty record; one whose sizes disagree is shown as absent.
    const bool present = isConsistentCharacterization(data);
    setCharacterizationPresent(present);
    m_properties.setCharacterizationData(present ? data : devices::acm::CharacterizationData());
}

// Whether a slot can be erased is announced along with presence, and also when the index changes.
void AcmCharacterizationList::setCharacterizationPresent(bool present)
{
    if (present == m_present)
        return;
    m_present = present;
    emit characterizationPresentChanged();
    emit canEraseChanged();
}

// Row 0 is the factory slot and row n is user slot n - 1, so row 3 gives index 2. A row outside
// the model also gives Factory, which is why data checks the row before calling this.
AcmCharacterizationList::CharacterizationIndex
AcmCharacterizationList::characterizationIndexFor(int row) const
{
    if (row > 0 && row < rowCount())
        return static_cast<CharacterizationIndex>(row - 1);
    return Factory;
}

int AcmCharacterizationList::rowCount(const QModelIndex& parent) const
{
    // The count is capped at 1048576 before the cast, so an absurd value from the device cannot
    // overflow int; the added one is the factory row.
    return parent.isValid() ? 0 : static_cast<int>(std::min<unsigned>(m_count, 1u << 20)) + 1;
}

QVariant AcmCharacterizationList::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    const CharacterizationIndex characterization = characterizationIndexFor(index.row());
    switch (role) {
    case Display:
    case Name:
        // User slots count from 0 inside and from 1 in the text: index 0 reads User 1.
        return characterization == Factory ? tr("Factory") : tr("User %1").arg(quint64(characterization) + 1);
    case Index:
        return QVariant::fromValue(static_cast<quint32>(characterization));
    default:
        return {};
    }
}

QHash<int, QByteArray> AcmCharacterizationList::roleNames() const
{
    static const QHash<int, QByteArray> roles = {
        {Display, "display"}, {Name, "name"}, {Index, "characterizationIndex"}};
    return roles;
}

} // namespace dud::core

#include <dud/core/externaldevices/moc_acmcharacterizationlists.cpp>
