// The library of calibration kits.
#pragma once

#include <dud/objkit/collections.h>

#include <QObject>

#include <memory>

namespace dud::core {

class ConnectorCollection;

class CalibrationKitDecorator : public QObject
{
    Q_OBJECT

public:
    CalibrationKitDecorator()
        : QObject(nullptr)
    {}
    explicit CalibrationKitDecorator(QObject* parent)
        : QObject(parent)
    {}
    ~CalibrationKitDecorator() override = default;
};

class CalibrationKitCollection
    : public objkit::ValueCollection<std::unique_ptr<CalibrationKitDecorator>,
                                     objkit::details::get_ptr<CalibrationKitDecorator>>
{
    Q_OBJECT

public:
    CalibrationKitCollection()
        : CalibrationKitCollection(nullptr)
    {}
    explicit CalibrationKitCollection(QObject* parent)
        : ValueCollection(parent)
    {}
    ~CalibrationKitCollection() override = default;
};

class CalibrationKitLibrary : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QAbstractItemModel* kits READ kitsModel CONSTANT)

public:
    explicit CalibrationKitLibrary(ConnectorCollection* connectors, QObject* parent = nullptr);
    ~CalibrationKitLibrary() override;

    CalibrationKitCollection* kits() const { return m_kits.get(); }
    QAbstractItemModel* kitsModel() const { return m_kits.get(); }

private:
    ConnectorCollection* m_connectors;
    std::unique_ptr<CalibrationKitCollection> m_kits;
};

} // namespace dud::core
