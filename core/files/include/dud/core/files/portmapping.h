// Rows that pair an analyzer port with a port of a Touchstone file, as list models that the
// Touchstone dialogs edit: the save mapping follows the selected analyzer ports, the recall
// mapping the ports that a file and the analyzer have in common. Ports are 0-based.
#pragma once

#include <dud/objkit/collections.h>

#include <functional>

namespace dud::objkit {
class SelectionCollection;
}

namespace dud::core {

struct PortMapping
{
    int vnaPort = 0;
    int filePort = 0;

    friend bool operator==(const PortMapping&, const PortMapping&) = default;
};

class BasePortMappingCollection : public objkit::ValueCollection<PortMapping, std::identity>
{
    Q_OBJECT
    Q_PROPERTY(int filePortCount READ filePortCount NOTIFY filePortCountChanged)
    Q_PROPERTY(bool isDefault READ isDefault NOTIFY isDefaultChanged)

public:
    enum Role
    {
        VnaPortRole = Qt::UserRole,
        FilePortRole
    };

    explicit BasePortMappingCollection(QObject* parent = nullptr);

    Q_INVOKABLE virtual void setDefaults() = 0;
    virtual int filePortCount() const = 0;
    // Both columns in non-decreasing order; an empty or one-row mapping is default.
    bool isDefault() const;

    QVariant get(int row, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void filePortCountChanged();
    void isDefaultChanged();

protected:
    // May adjust other rows (the swap) before the write is stored.
    virtual bool acceptChange(int row, const PortMapping& proposed) = 0;
    bool setVnaPort(int row, int port);
    bool setFilePort(int row, int port);
    // Gives the first other row whose field equals `value` the old value of `row` (the swap).
    void swapWithHolder(int row, int value, int PortMapping::*field, int role);

private:
    bool set(int row, const QVariant& value, int role) override;
    bool write(int row, int value, int PortMapping::*field, int role);
};

class SavePortMappingCollection : public BasePortMappingCollection
{
    Q_OBJECT

public:
    // `selection` (the analyzer ports to save) is not owned and must outlive the mapping.
    explicit SavePortMappingCollection(objkit::SelectionCollection* selection, QObject* parent = nullptr);

    void setDefaults() override;
    int filePortCount() const override;
    // For the remote command that sets the whole mapping; false when no row has the analyzer
    // port or the change is refused.
    bool setFilePortForVnaPort(int vnaPort, int filePort);

protected:
    bool acceptChange(int row, const PortMapping& proposed) override;

private:
    objkit::SelectionCollection* m_selection;
};

class RecallPortMappingCollection : public BasePortMappingCollection
{
    Q_OBJECT
    Q_PROPERTY(int vnaPortCount READ vnaPortCount NOTIFY vnaPortCountChanged)

public:
    explicit RecallPortMappingCollection(QObject* parent = nullptr);

    void setDefaults() override;
    int filePortCount() const override { return m_filePortCount; }
    int vnaPortCount() const { return m_vnaPortCount; }
    void setFilePortCount(int count);
    void setVnaPortCount(int count);

signals:
    void vnaPortCountChanged();

protected:
    bool acceptChange(int row, const PortMapping& proposed) override;

private:
    int m_vnaPortCount = 0;
    int m_filePortCount = 0;
};

} // namespace dud::core

Q_DECLARE_METATYPE(dud::core::PortMapping)
