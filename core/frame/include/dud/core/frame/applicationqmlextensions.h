// QML components that code outside the core adds at named places of the main window.
#pragma once

#include <dud/objkit/collections.h>

#include <QObject>
#include <QUrl>
#include <QVariantMap>

#include <map>
#include <memory>

namespace dud::core::qmlextensions {

Q_NAMESPACE

enum class ExtensionPoint { MenuFooter = 0 };
Q_ENUM_NS(ExtensionPoint)

struct ExtensionComponent
{
    Q_GADGET
    Q_PROPERTY(QUrl component MEMBER component)
    Q_PROPERTY(QVariantMap properties MEMBER properties)

public:
    QUrl component;
    QVariantMap properties;
};

using ExtensionComponentsCollection = objkit::ValueCollection<ExtensionComponent>;

class ApplicationQmlExtensions : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QAbstractItemModel* menuFooter READ menuFooter CONSTANT)

public:
    ApplicationQmlExtensions()
        : ApplicationQmlExtensions(nullptr)
    {}
    explicit ApplicationQmlExtensions(QObject* parent);
    ~ApplicationQmlExtensions() override;

    ExtensionComponentsCollection* collection(ExtensionPoint point) const;
    ExtensionComponentsCollection* menuFooter() const { return collection(ExtensionPoint::MenuFooter); }

    // Appends the component at the end of the point's collection; ignored for a point without one.
    void appendExtension(ExtensionPoint point, const ExtensionComponent& component);

private:
    std::map<ExtensionPoint, std::unique_ptr<ExtensionComponentsCollection>> m_collections;
};

} // namespace dud::core::qmlextensions

Q_DECLARE_METATYPE(dud::core::qmlextensions::ExtensionComponent)
