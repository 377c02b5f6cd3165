// Connector specifications: coaxial connectors, rectangular waveguides and non-coaxial
// connectors, with their validity status and the key/value map that carries them in files.
#pragma once

#include <dud/core/calkits/connectorenums.h>

#include <QMap>
#include <QObject>
#include <QVariant>

#include <memory>

namespace dud::core {

// Common view of a connector whatever its media, so that library entries, gendered connectors and
// tables can hold one pointer type. It offers no setters: which values can be edited differs by
// media, so an editor needs the concrete class.
class IConnectorSpecification : public QObject
{
    Q_OBJECT
    Q_PROPERTY(dud::core::ConnectorEnums::MediaType media READ media CONSTANT)
    Q_PROPERTY(dud::core::ConnectorEnums::Status status READ status NOTIFY statusChanged)

public:
    using QObject::QObject;

    // The three concrete classes each return their own fixed value, so this tells which class a
    // pointer may be cast to. The property is CONSTANT: a change of media takes a new object.
    virtual ConnectorEnums::MediaType media() const = 0;
    virtual QString type() const = 0;
    virtual ConnectorEnums::Status status() const = 0;
    virtual bool isGenderless() const = 0;
    virtual double impedance() const = 0;
    virtual double minFreq() const = 0;
    virtual double maxFreq() const = 0;
    // Counterpart of parseToMap: both must agree on keys and units, or a connector would change on
    // its way through a file.
    virtual void parseData(const QMap<QString, QVariant>& data) = 0;
    virtual QMap<QString, QVariant> parseToMap() const = 0;
    // QObject cannot be copied, so duplicates are made here. The caller owns the result. The
    // method is not const and cannot be called through a const pointer.
    virtual std::unique_ptr<IConnectorSpecification> clone() = 0;

signals:
    // Declared on the interface so that a listener can follow these values without knowing the
    // media.
    void typeChanged();
    void statusChanged();
    void isGenderlessChanged();
    void impedanceChanged();
    void minFreqChanged();
    void maxFreqChanged();
};

// Keeps the values that all media share. Subclasses write the protected fields themselves and add
// setters just for what their media lets the user edit.
class BaseConnectorSpecification : public IConnectorSpecification
{
    Q_OBJECT
    Q_PROPERTY(QString type READ type WRITE setType NOTIFY typeChanged)

public:
    // A virtual call made here would not reach the subclass, so the limits of a media cannot be
    // checked yet. The status therefore starts as Valid, and a check has to come from the subclass
    // or a later change.
    BaseConnectorSpecification(const QString& type, bool isGenderless, double impedance, double minFreq,
                               double maxFreq);
    ~BaseConnectorSpecification() override;

    QString type() const override { return m_type; }
    ConnectorEnums::Status status() const override { return m_status; }
    bool isGenderless() const override { return m_isGenderless; }
    double impedance() const override { return m_impedance; }
    double minFreq() const override { return m_minFreq; }
    double maxFreq() const override { return m_maxFreq; }

    void setType(const QString& type);
    // A null validator is ignored; a new one makes the current type unique at once.
    void setValidator(std::unique_ptr<INameValidator> validator);
    // Null until a validator is set. The pointer is borrowed and dangles once the validator is
    // replaced or the specification is destroyed.
    const INameValidator* validator() const { return m_validator.get(); }

signals:
    void validatorChanged();

protected:
    // Protected because the status is a result of validation, not something a user sets.
    void setStatus(ConnectorEnums::Status status);

    QString m_type;
    ConnectorEnums::Status m_status = ConnectorEnums::Status::Valid;
    // This flag and the three numbers below have no initialiser, so the constructor must set them
    // all.
    bool m_isGenderless;
    double m_impedance;
    double m_minFreq;
    double m_maxFreq;
    std::unique_ptr<INameValidator> m_validator;

private:
    // Private but still overridable: the base can ask for a check without knowing the limits of
    // the media.
    virtual void validateStatus() = 0;
};

// Impedance, gender and upper frequency can be edited. The lower frequency is CONSTANT for
// bindings and is not a constructor argument, so it must not change during the object's life.
class CoaxialConnectorSpecification : public BaseConnectorSpecification
{
    Q_OBJECT
    Q_PROPERTY(bool isGenderless READ isGenderless WRITE setIsGenderless NOTIFY isGenderlessChanged)
    Q_PROPERTY(double impedance READ impedance WRITE setImpedance NOTIFY impedanceChanged)
    Q_PROPERTY(double maxFreq READ maxFreq WRITE setMaxFreq NOTIFY maxFreqChanged)
    Q_PROPERTY(double minFreq READ minFreq CONSTANT)

public:
    // The default arguments also make the blank object: no type, impedance 0.001 and an upper
    // frequency of 0, to be filled in afterwards.
    explicit CoaxialConnectorSpecification(const QString& type = QString(), bool isGenderless = false,
                                           double impedance = 0.001, double maxFreq = 0);

    ConnectorEnums::MediaType media() const override { return ConnectorEnums::MediaType::Coaxial; }
    void parseData(const QMap<QString, QVariant>& data) override;
    QMap<QString, QVariant> parseToMap() const override;
    std::unique_ptr<IConnectorSpecification> clone() override;

    void setImpedance(double impedance);
    void setIsGenderless(bool isGenderless);
    void setMaxFreq(double maxFreq);

private:
    void validateStatus() override;
};

// The reverse of the coaxial case: both frequency limits can be edited, while the impedance is
// CONSTANT and is not a constructor argument.
class NonCoaxialConnectorSpecification : public BaseConnectorSpecification
{
    Q_OBJECT
    Q_PROPERTY(bool isGenderless READ isGenderless WRITE setIsGenderless NOTIFY isGenderlessChanged)
    Q_PROPERTY(double minFreq READ minFreq WRITE setMinFreq NOTIFY minFreqChanged)
    Q_PROPERTY(double maxFreq READ maxFreq WRITE setMaxFreq NOTIFY maxFreqChanged)
    Q_PROPERTY(double impedance READ impedance CONSTANT)

public:
    explicit NonCoaxialConnectorSpecification(const QString& type = QString(), bool isGenderless = false,
                                              double minFreq = 0, double maxFreq = 0);

    ConnectorEnums::MediaType media() const override { return ConnectorEnums::MediaType::NonCoaxial; }
    void parseData(const QMap<QString, QVariant>& data) override;
    QMap<QString, QVariant> parseToMap() const override;
    std::unique_ptr<IConnectorSpecification> clone() override;

    void setIsGenderless(bool isGenderless);
    void setMinFreq(double minFreq);
    void setMaxFreq(double maxFreq);

private:
    void validateStatus() override;
};

// Width and lower frequency are two forms of one quantity, and the upper frequency follows from
// the lower one. That is why maxFreq has a change signal but no setter.
class WaveguideConnectorSpecification : public BaseConnectorSpecification
{
    Q_OBJECT
    Q_PROPERTY(double width READ width WRITE setWidth NOTIFY widthChanged)
    Q_PROPERTY(double height READ height WRITE setHeight NOTIFY heightChanged)
    Q_PROPERTY(double minFreq READ minFreq WRITE setMinFreq NOTIFY minFreqChanged)
    Q_PROPERTY(double maxFreq READ maxFreq NOTIFY maxFreqChanged)
    Q_PROPERTY(bool isGenderless READ isGenderless CONSTANT)
    Q_PROPERTY(double impedance READ impedance CONSTANT)

public:
    explicit WaveguideConnectorSpecification(const QString& type = QString(), double width = 1e-6,
                                             double height = 1e-6, double minFreq = 0);

    ConnectorEnums::MediaType media() const override { return ConnectorEnums::MediaType::Waveguide; }
    void parseData(const QMap<QString, QVariant>& data) override;
    QMap<QString, QVariant> parseToMap() const override;
    std::unique_ptr<IConnectorSpecification> clone() override;

    double width() const { return m_width; }
    double height() const { return m_height; }
    // -1 for a width of (nearly) zero.
    double heightWidthRatio() const;
    void setWidth(double width);
    void setHeight(double height);
    void setMinFreq(double minFreq);

    // Cutoff frequency from the broad-wall width and back: half the speed of light over x.
    static double calculateDependentValues(double x);
    // Depends on the lower frequency alone, so it has to be worked out again whenever that
    // changes, also when the change came from the width.
    static double calculateMaxFreq(double minFreq);

signals:
    void widthChanged();
    void heightChanged();

private:
    // Tells which of the two linked values was given, so that the other is derived and the user's
    // input is not overwritten.
    enum class DependencyFlag
    {
        // With c/2 = 149896229 m/s, a width of 0.02286 m gives a cutoff of about 6.557 GHz.
        FromWidth = 0,
        // The same formula serves this direction, being its own inverse: 149896229 / 6.557e9 gives
        // back about 0.02286 m.
        FromMinFreq = 1,
    };

    void validateStatus() override;
    bool applyWidth(double width);
    bool applyMinFreq(double minFreq);
    void updateDependency(DependencyFlag flag);

    // Must stay in step with the inherited m_minFreq. The height plays no part in the cutoff
    // formula.
    double m_width;
    double m_height;
};

} // namespace dud::core
