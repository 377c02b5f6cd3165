// The connector library: the list of connectors and the controller that edits it.
#pragma once

#include <dud/objkit/collections.h>

#include <QObject>

#include <memory>

namespace dud::core {

class ConnectorWrapper : public QObject
{
    Q_OBJECT

public:
    ConnectorWrapper()
        : QObject(nullptr)
    {}
    explicit ConnectorWrapper(QObject* parent)
        : QObject(parent)
    {}
    ~ConnectorWrapper() override = default;
};

class ConnectorCollection
    : public objkit::ValueCollection<std::unique_ptr<ConnectorWrapper>, objkit::details::get_ptr<ConnectorWrapper>>
{
    Q_OBJECT

public:
    ConnectorCollection()
        : ConnectorCollection(nullptr)
    {}
    explicit ConnectorCollection(QObject* parent)
        : ValueCollection(parent)
    {}
    ~ConnectorCollection() override = default;
};

class ConnectorController : public QObject
{
    Q_OBJECT

public:
    explicit ConnectorController(ConnectorCollection* collection, QObject* parent = nullptr)
        : QObject(parent)
        , m_collection(collection)
    {}
    ~ConnectorController() override = default;

    ConnectorCollection* collection() const { return m_collection; }

private:
    ConnectorCollection* m_collection;
};

} // namespace dud::core
