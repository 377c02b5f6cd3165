// Loss-compensation tables: losses (dB) at a set of frequencies as an editable list model, the
// ".lct" text file and the import of S21 from a Touchstone file.
#pragma once

#include <QAbstractListModel>
#include <QList>

#include <optional>

namespace dud::core {

class LossCompensationsModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    struct Entry
    {
        double frequency = 0.0; // Hz
        double loss = 0.0;      // dB

        friend bool operator==(const Entry&, const Entry&) = default;
    };
    enum Roles
    {
        FrequencyRole = Qt::UserRole + 1,
        LossRole
    };
    Q_ENUM(Roles)

    explicit LossCompensationsModel(QObject* parent = nullptr);

    int count() const { return static_cast<int>(m_entries.size()); }
    QList<Entry> entries() const { return m_entries; }
    void setEntries(QList<Entry> entries);

    Q_INVOKABLE void addEntry(double frequency, double loss);
    Q_INVOKABLE void updateEntry(int row, double frequency, double loss);
    Q_INVOKABLE void removeAt(int row);
    Q_INVOKABLE void removeAtRows(QList<int> rows);
    Q_INVOKABLE void clear();
    Q_INVOKABLE bool saveToFile(const QString& filePath) const;
    // False, and the table unchanged, when the file is not a valid table.
    Q_INVOKABLE bool loadFromFile(const QString& filePath);
    Q_INVOKABLE bool loadFromS2p(const QString& filePath);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    QList<Entry> m_entries;
};

class LossCompensationsLctIO
{
public:
    static constexpr int MaxEntries = 10'000'000;

    // Nothing on any structural error.
    static std::optional<QList<LossCompensationsModel::Entry>> load(const QString& path);
    // Through a temporary file renamed into place; false when it cannot be written.
    static bool save(const QString& path, const QList<LossCompensationsModel::Entry>& entries);
};

class LossCompensationsS2pIO
{
public:
    // One entry per point from S21 of a Touchstone file of at least two ports.
    static std::optional<QList<LossCompensationsModel::Entry>> load(const QString& path);
};

} // namespace dud::core
