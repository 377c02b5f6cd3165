// The characterizations stored in one module: the list to choose one (the factory characterization
// and User 1 … n) and the header rows of the chosen one (date, frequencies, points, sweep type with
// its segment table, temperature, analyzer, location, operator and one row per port).
#pragma once

#include <dud/core/externaldevices/acmdevice.h>
#include <dud/core/externaldevices/acmwatch.h>
#include <dud/objkit/collections.h>

#include <QAbstractListModel>

#include <memory>

namespace dud::core {

class AcmDeviceView;

struct AcmCharacterizationProperty
{
    QString name;
    QString value;
    std::unique_ptr<QObject> extention; // the segment table of the sweep-type row
};

class AcmCharacterizationPropertyList
    : public objkit::ValueCollection<std::unique_ptr<AcmCharacterizationProperty>,
                                     objkit::details::get_ptr<AcmCharacterizationProperty>>
{
    Q_OBJECT

public:
    enum Role
    {
        Display = Qt::DisplayRole,
        Name = Qt::UserRole,
        Value,
        Extention,
    };

    explicit AcmCharacterizationPropertyList(QObject* parent = nullptr);
    ~AcmCharacterizationPropertyList() override;

    devices::acm::CharacterizationData characterizationData() const { return m_data; }
    // Rebuilds every row unless the record is the shown one (and rows exist).
    void setCharacterizationData(devices::acm::CharacterizationData data);

    QVariant get(int row, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // "MMM d, yyyy, hh:mm" in UTC of 100-ns ticks on the leap-second counting scale.
    static QString dateTimeText(std::int64_t ticks);

private:
    void refresh();

    devices::acm::CharacterizationData m_data;
};

class AcmCharacterizationList : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(quint32 characterizationIndex READ characterizationIndex WRITE setCharacterizationIndex NOTIFY
                   characterizationIndexChanged)
    Q_PROPERTY(const dud::core::AcmCharacterizationPropertyList* characterizationDataModel READ
                   characterizationDataModel CONSTANT)
    Q_PROPERTY(
        bool characterizationPresent READ characterizationPresent NOTIFY characterizationPresentChanged)
    Q_PROPERTY(bool factorySelected READ factorySelected NOTIFY characterizationIndexChanged)
    Q_PROPERTY(bool canErase READ canErase NOTIFY canEraseChanged)

public:
    using CharacterizationIndex = std::uint32_t;
    static constexpr CharacterizationIndex Factory = devices::IAcmDevice::kFactoryCharacterization;
    enum Role
    {
        Display = Qt::DisplayRole,
        Name = Qt::UserRole,
        Index,
    };

    explicit AcmCharacterizationList(AcmDeviceAssociation device, QObject* parent = nullptr);
    ~AcmCharacterizationList() override;

    // Makes `list` the list of `module`'s characterizations (none without a module), owned by
    // `owner`; false, changing nothing, when it already is. The old list stops talking to `owner`
    // at once but goes only once control returns to the event loop: views still hold it while
    // they hear of the new one.
    static bool renew(std::unique_ptr<AcmCharacterizationList>& list, const AcmDeviceView* module,
                      QObject* owner);

    AcmDeviceAssociation acmDevice() const { return m_device; }
    const CharacterizationIndex& characterizationIndex() const { return m_index; }
    void setCharacterizationIndex(CharacterizationIndex index);
    unsigned userCharacterizationCount() const { return m_count; }
    void setUserCharacterizationCount(unsigned count);
    void requestCharacterizationData();
    bool characterizationPresent() const { return m_present; }
    bool factorySelected() const { return m_index == Factory; }
    bool canErase() const { return m_present && !factorySelected(); }
    const AcmCharacterizationPropertyList* characterizationDataModel() const { return &m_properties; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void characterizationCountChanged();
    void characterizationIndexChanged();
    void characterizationPresentChanged();
    void canEraseChanged();

private:
    class AcmDeviceObserver;

    void refresh();
    void showCharacterization(const devices::acm::CharacterizationData& data);
    void setCharacterizationPresent(bool present);
    CharacterizationIndex characterizationIndexFor(int row) const;

    AcmDeviceAssociation m_device;
    std::unique_ptr<AcmDeviceObserver> m_observer;
    AcmWatch m_watch;
    unsigned m_count = 0;
    CharacterizationIndex m_index = Factory;
    AcmCharacterizationPropertyList m_properties;
    bool m_present = false;
};

} // namespace dud::core
