// The user correctors of one measurement: the corrector collection (at most one enabled
// corrector per S-parameter), adaptation to the channel's points, the ports to sweep, the
// corrector builder of the remote commands, and saving with the application state.
#pragma once

#include <dud/core/calibration/icorrector.h>
#include <dud/not_null.h>
#include <dud/objkit/collections.h>

#include <QObject>
#include <QSet>

#include <memory>
#include <optional>
#include <vector>

class QDir;
class QSettings;

namespace dud::core {

struct CorrectorInfo
{
    bool enabled = false;
    std::shared_ptr<ICorrector> corrector;
};

class CorrectorCollection : public objkit::CollectionBase<CorrectorInfo>
{
    Q_OBJECT

public:
    enum Roles
    {
        EnabledRole = Qt::UserRole + 1,
        CorrectorRole,
        PortsRole,
        CalibrationTypeRole,
        DateRole
    };
    Q_ENUM(Roles)

    explicit CorrectorCollection(QObject* parent = nullptr);

    QVariant get(int row, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Appends a row; an enabled one disables every row that shares an S-parameter with it.
    void appendCorrector(std::shared_ptr<ICorrector> corrector, bool enabled);
    std::vector<std::shared_ptr<ICorrector>> activeCorrectors() const;

    // "1, 2" for ports [0, 1].
    static QString portsText(std::span<const int> ports);

signals:
    void activeCorrectorsChanged();

private:
    bool set(int row, const QVariant& value, int role) override;
    void disableConflicting(const ICorrector& corrector, int exceptRow);
};

class CorrectorBuilder
{
public:
    CorrectorBuilder(std::shared_ptr<StimulusFrequencyPoints> frequencies, int portCount);

    void setType(vna::CorrectorType type) { m_type = type; }
    void setPorts(std::vector<int>&& ports) { m_ports = std::move(ports); }
    // The term set being filled, made on first use for the port count and the current points.
    vna::ErrorTerms& terms();
    // A corrector when type, terms and ports are set and the factory accepts them; resets the builder.
    std::unique_ptr<ICorrector> build();
    // New points discard any assembly in progress.
    void adapt(std::shared_ptr<StimulusFrequencyPoints> frequencies);

private:
    void reset();

    std::optional<vna::CorrectorType> m_type;
    std::unique_ptr<vna::ErrorTerms> m_terms;
    std::shared_ptr<StimulusFrequencyPoints> m_frequencies;
    int m_portCount = 0;
    std::vector<int> m_ports;
};

class CorrectionManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(dud::core::CorrectorCollection* correctorCollection READ correctorCollection CONSTANT)
    Q_PROPERTY(bool saveAdaptedTerms READ isSaveAdaptedTerms WRITE setSaveAdaptedTerms NOTIFY
                   saveAdaptedTermsChanged)

public:
    CorrectionManager(std::unique_ptr<StimulusFrequencyPoints> frequencies, int portCount,
                      QObject* parent = nullptr);
    ~CorrectionManager() override;

    CorrectorCollection* correctorCollection() { return &m_collection; }
    const CorrectorCollection* correctorCollection() const { return &m_collection; }
    bool isSaveAdaptedTerms() const { return m_saveAdaptedTerms; }
    void setSaveAdaptedTerms(bool save);
    int portCount() const { return m_portCount; }
    const StimulusFrequencyPoints* frequencies() const { return m_frequencies.get(); }

    void appendCorrector(std::unique_ptr<ICorrector> corrector, bool enabled);
    void adapt(const std::shared_ptr<StimulusFrequencyPoints>& frequencies);
    std::vector<std::shared_ptr<ICorrector>> activeCorrectors() const;
    ICorrector* activeCorrectorForPorts(const vna::ScanPorts& ports) const;
    void updateActivePortsToMeasure(dud::not_null<QSet<int>*> ports) const;
    // False when the set could not be saved whole (the reasons are logged); a failure keeps the
    // previously saved set in place.
    bool save(QSettings& settings, QDir& dir);
    void recall(QSettings& settings, QDir& dir);
    CorrectorBuilder& correctorBuilder() { return m_builder; }

    Q_INVOKABLE void duplicateCorrectorFrom(dud::core::ICorrector* corrector);
    Q_INVOKABLE void removeCorrector(int index);
    Q_INVOKABLE void clearCorrectors();
    Q_INVOKABLE bool saveCorrector(const QString& path, dud::core::ICorrector* corrector);
    // False when the file gives no corrector (it is then not added).
    Q_INVOKABLE bool loadCorrector(const QString& path, bool enabled = true);

signals:
    void activeCorrectorsChanged();
    void saveAdaptedTermsChanged();
    void newCorrectorAdded(dud::core::ICorrector* corrector);

private:
    std::shared_ptr<StimulusFrequencyPoints> m_frequencies;
    int m_portCount;
    CorrectorCollection m_collection;
    CorrectorBuilder m_builder;
    bool m_saveAdaptedTerms = false;
};

} // namespace dud::core
