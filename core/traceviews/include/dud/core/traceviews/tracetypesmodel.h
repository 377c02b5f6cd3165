// Trace types for QML: the singleton that hands out the constants and classifies types, and the
// list model of the trace types a view offers.
#pragma once

#include <dud/core/collections/tracetype.h>
#include <dud/objkit/listmodelbase.h>

#include <QList>
#include <QObject>

namespace dud::core {

class TraceTypesGetter : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    Q_INVOKABLE dud::core::TraceType scatteringTrace() const { return constants::scatteringTrace(); }
    Q_INVOKABLE dud::core::TraceType powerTrace() const { return constants::powerTrace(); }
    Q_INVOKABLE dud::core::TraceType referenceReceiverTrace() const
    {
        return constants::referenceReceiverTrace();
    }
    Q_INVOKABLE dud::core::TraceType testReceiverTrace() const { return constants::testReceiverTrace(); }
    Q_INVOKABLE dud::core::TraceType edTrace() const { return constants::edTrace(); }
    Q_INVOKABLE dud::core::TraceType esTrace() const { return constants::esTrace(); }
    Q_INVOKABLE dud::core::TraceType erTrace() const { return constants::erTrace(); }
    Q_INVOKABLE dud::core::TraceType exTrace() const { return constants::exTrace(); }
    Q_INVOKABLE dud::core::TraceType etTrace() const { return constants::etTrace(); }
    Q_INVOKABLE dud::core::TraceType elTrace() const { return constants::elTrace(); }
    Q_INVOKABLE dud::core::TraceType edErDivisionTrace() const { return constants::edErDivisionTrace(); }
    Q_INVOKABLE dud::core::TraceType staticTrace() const { return constants::staticTrace(); }

    // "R" or "T".
    Q_INVOKABLE bool isReceiverTraceType(const dud::core::TraceType& type) const;
    // "Ed", "Es", "Er" or "Ed/Er".
    Q_INVOKABLE bool isReflectionTermTraceType(const dud::core::TraceType& type) const;
    // "Ex", "Et" or "El".
    Q_INVOKABLE bool isTransmissionTermTraceType(const dud::core::TraceType& type) const;
    Q_INVOKABLE bool isTermTraceType(const dud::core::TraceType& type) const;
};

class TraceTypesModel : public objkit::ListModelBase
{
    Q_OBJECT
    Q_PROPERTY(QList<dud::core::TraceType> applicableTraceTypes READ applicableTraceTypes WRITE
                   setApplicableTraceTypes NOTIFY applicableTraceTypesChanged)

public:
    enum Roles
    {
        TraceTypeRole = Qt::UserRole,
        TraceTypeNameRole
    };
    Q_ENUM(Roles)

    using objkit::ListModelBase::ListModelBase;

    const QList<TraceType>& applicableTraceTypes() const { return m_types; }
    // Resets the model; the property's own signal stays silent.
    void setApplicableTraceTypes(const QList<TraceType>& types);

    int size() const override { return static_cast<int>(m_types.size()); }
    QVariant get(int row, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void applicableTraceTypesChanged();

private:
    QList<TraceType> m_types;
};

// The trace types, chart traces and trace enumerations in the QML module "dud.core".
void registerTraceQmlTypes();

} // namespace dud::core
