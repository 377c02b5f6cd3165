// Cable corrections: the cable record and its values, the library of cable types with its list
// and filter models, the binary record file, the start-up loading and shutdown saving of the
// user's records, and the manager QML sees.
#pragma once

#include <dud/objkit/collections.h>
#include <dud/utils/savefile.h>

#include <QDataStream>
#include <QObject>
#include <QSortFilterProxyModel>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace dud::core {

// The values of one cable correction as kept in lists and written to files.
struct CableCorrectionParameters
{
    Q_GADGET
    Q_PROPERTY(QString typeName MEMBER typeName)
    Q_PROPERTY(double velocityFactor MEMBER velocityFactor)
    Q_PROPERTY(double loss MEMBER loss)
    Q_PROPERTY(double frequency MEMBER frequency)

public:
    QString typeName = QStringLiteral("Noname");
    double velocityFactor = 1.0;
    double loss = 0.0;      // dB per metre
    double frequency = 1e9; // Hz, where the loss holds

    friend bool operator==(const CableCorrectionParameters&, const CableCorrectionParameters&) = default;
};

// One cable type of the library.
class CableCorrection : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double frequency READ frequency WRITE setFrequency NOTIFY frequencyChanged)
    Q_PROPERTY(double loss READ loss WRITE setLoss NOTIFY lossChanged)
    Q_PROPERTY(QString typeName READ typeName WRITE setTypeName NOTIFY typeNameChanged)
    Q_PROPERTY(double velocityFactor READ velocityFactor WRITE setVelocityFactor NOTIFY velocityFactorChanged)
    Q_PROPERTY(Predefined predefined READ predefined CONSTANT)
    // The four values as one value, for the manager's requests (read when needed, never bound).
    Q_PROPERTY(dud::core::CableCorrectionParameters parameters READ parameters STORED false)

public:
    enum Predefined : std::uint8_t
    {
        No = 0,
        Yes = 1
    };
    Q_ENUM(Predefined)
    struct Config
    {
        QString typeName;
        double velocityFactor = 1.0;
        double loss = 0.0;
        double frequency = 1e9;
        Predefined predefined = No;
    };

    explicit CableCorrection(QObject* parent = nullptr);
    // Stores the values unchanged, without the setters' ranges.
    CableCorrection(Config config, QObject* parent = nullptr);

    QString typeName() const { return m_parameters.typeName; }
    double velocityFactor() const { return m_parameters.velocityFactor; }
    double loss() const { return m_parameters.loss; }
    double frequency() const { return m_parameters.frequency; }
    Predefined predefined() const { return m_predefined; }
    CableCorrectionParameters parameters() const { return m_parameters; }

    // Numbers are clamped (velocity factor 0.01..1, loss 0..200, frequency 0..1e12).
    void setTypeName(const QString& name);
    void setVelocityFactor(double value);
    void setLoss(double value);
    void setFrequency(double value);
    void setParameters(const CableCorrectionParameters& parameters);

signals:
    void typeNameChanged();
    void velocityFactorChanged();
    void lossChanged();
    void frequencyChanged();

private:
    CableCorrectionParameters m_parameters;
    Predefined m_predefined = No;
};

// A row of the cable-correction list: the record it shows.
struct CableCorrectionItem
{
    const CableCorrection* cable = nullptr;

    friend bool operator==(const CableCorrectionItem&, const CableCorrectionItem&) = default;
};

using CableCorrectionConstAssociations = std::vector<const CableCorrection*>;

class CableCorrectionsController : public QObject
{
    Q_OBJECT

public:
    explicit CableCorrectionsController(QObject* parent = nullptr);
    ~CableCorrectionsController() override;

    const CableCorrection* addCableCorrection(CableCorrection::Config config);
    void updateCableCorrection(const CableCorrection* record, const CableCorrectionParameters& parameters);
    void removeCableCorrection(const CableCorrection* record);
    void removeAllCableCorrections();
    QString uniqueCableTypeName(const QString& name) const;

    std::size_t cableCorrectionCount() const { return m_records.size(); }
    std::optional<const CableCorrection*> cableCorrection(std::size_t index) const;
    std::optional<const CableCorrection*> cableCorrection(const QString& typeName) const;
    std::optional<std::size_t> cableCorrectionIndex(const CableCorrection* record) const;

signals:
    void cableCorrectionsAdded(const dud::core::CableCorrectionConstAssociations& records);
    void cableCorrectionUpdated(const dud::core::CableCorrectionConstAssociations& records);
    void cableCorrectionsAboutToBeRemoved(const dud::core::CableCorrectionConstAssociations& records);

private:
    CableCorrection* find(const CableCorrection* record) const;

    std::vector<std::unique_ptr<CableCorrection>> m_records;
};

class CableCorrectionsCollection : public objkit::CollectionBase<CableCorrectionItem>
{
    Q_OBJECT

public:
    enum Roles
    {
        Cable = Qt::UserRole,
        TypeName,
        VelocityFactor,
        Loss,
        Frequency,
        Predefined
    };
    Q_ENUM(Roles)

    CableCorrectionsCollection(CableCorrectionsController* controller, QObject* parent = nullptr);

    QVariant get(int row, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    Q_INVOKABLE int indexForValueAndRole(const QVariant& value, int role) const;

private:
    void addRecords(const CableCorrectionConstAssociations& records);
    void removeRecords(const CableCorrectionConstAssociations& records);
};

class CableCorrectionsFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_PROPERTY(QString searchWord READ searchWord WRITE setSearchWord NOTIFY searchWordChanged)

public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    QString searchWord() const { return m_searchWord; }
    void setSearchWord(const QString& word);
    void setSourceModel(QAbstractItemModel* model) override;

signals:
    void searchWordChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QString m_searchWord;
};

class CableCorrectionBinIO
{
public:
    static void serialize(QDataStream& stream, const CableCorrectionParameters& parameters);
    // False, and the target unchanged, for another version or a damaged record.
    static bool deserialize(QDataStream& stream, CableCorrectionParameters& parameters);
};

// Loads the predefined and the user's records at start-up and writes the user's records back
// when it is destroyed.
class CableCorrectionsFileStorage : public QObject
{
    Q_OBJECT

public:
    explicit CableCorrectionsFileStorage(CableCorrectionsController* controller, QObject* parent = nullptr);
    ~CableCorrectionsFileStorage() override;

    static QString predefinedDirectory();
    static QString userDirectory();
    // Loads every file of a directory, sorted by name ignoring case; unreadable files are skipped.
    static void loadDirectory(CableCorrectionsController& controller, const QString& path,
                              CableCorrection::Predefined mark);
    // Writes the records that are not predefined, each in a file named by its index, into a new
    // directory that then replaces `path`; false (the old directory kept) on any failure.
    static bool saveUserRecords(const CableCorrectionsController& controller, const QString& path);

private:
    CableCorrectionsController* m_controller;
};

class CableCorrectionsManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(
        dud::core::CableCorrectionsCollection* cableCorrectionsModel READ cableCorrectionsModel CONSTANT)
    Q_PROPERTY(QString cableFileExtension READ cableFileExtension CONSTANT)

public:
    CableCorrectionsManager(CableCorrectionsController* controller, QObject* parent);
    ~CableCorrectionsManager() override;

    CableCorrectionsCollection* cableCorrectionsModel() { return &m_collection; }
    QString cableFileExtension() const { return QStringLiteral("dat"); }

    Q_INVOKABLE void createCableCorrection(const dud::core::CableCorrectionParameters& parameters);
    Q_INVOKABLE void updateCableCorrection(const dud::core::CableCorrection* cableCorrection,
                                           const dud::core::CableCorrectionParameters& parameters);
    Q_INVOKABLE void duplicateCableCorrection(const dud::core::CableCorrection* cableCorrection);
    Q_INVOKABLE void removeCableCorrection(const dud::core::CableCorrection* cableCorrection);
    // False when the file cannot be written: the old file is then kept and saveFailed says why.
    Q_INVOKABLE bool saveCableCorrectionToFile(const QString& filePath,
                                               const dud::core::CableCorrection* cableCorrection);
    // Adds the records of an exchange file; false when the file holds none.
    Q_INVOKABLE bool loadCableCorrectionFromFile(const QString& filePath);
    // Why the last save to a file failed; empty after one that succeeded.
    std::optional<utils::FileSaveError> lastSaveError() const { return m_lastSaveError; }

    static constexpr int MaxFileRecords = 10000;

signals:
    // A record could not be saved to a file: why, for the user.
    void saveFailed(const QString& message);

private:
    CableCorrectionsController* m_controller;
    CableCorrectionsCollection m_collection;
    std::optional<utils::FileSaveError> m_lastSaveError;
};

} // namespace dud::core

Q_DECLARE_METATYPE(dud::core::CableCorrectionItem)
Q_DECLARE_METATYPE(dud::core::CableCorrectionParameters)
