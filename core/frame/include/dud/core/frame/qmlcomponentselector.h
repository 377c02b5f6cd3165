// Resolvers that map a key (a trace type, a sweep type) to the QML component that shows it,
// and the selector through which QML asks them.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace dud::core {

class IQmlComponentsResolver
{
public:
    IQmlComponentsResolver() = default;
    IQmlComponentsResolver(const IQmlComponentsResolver&) = default;
    IQmlComponentsResolver& operator=(const IQmlComponentsResolver&) = default;
    virtual ~IQmlComponentsResolver() = default;

    virtual QString findQmlComponent(const QVariant& key) const = 0;
};

template <class Key>
class QmlComponentsResolver : public IQmlComponentsResolver
{
public:
    explicit QmlComponentsResolver(QString defaultUrl = {})
        : m_defaultUrl(std::move(defaultUrl))
    {}

    // Keys may repeat across entries: the first matching entry wins. A key set is a handful of
    // keys, searched in place (scoped enumerations have no Qt hash here).
    void addQmlComponent(std::initializer_list<Key> keys, QString url)
    {
        m_entries.emplace_back(std::vector<Key>(keys), std::move(url));
    }

    QString findQmlComponent(const QVariant& key) const override
    {
        const QMetaType keyType = QMetaType::fromType<Key>();
        if (!key.isValid() || !key.canConvert(keyType))
            return m_defaultUrl;
        Key value;
        if (key.metaType() == keyType) {
            value = key.value<Key>();
        } else {
            QVariant converted = key;
            if (!converted.convert(keyType))
                return m_defaultUrl;
            value = converted.value<Key>();
        }
        for (const auto& [keys, url] : m_entries) {
            if (std::find(keys.begin(), keys.end(), value) != keys.end())
                return url;
        }
        return m_defaultUrl;
    }

private:
    std::vector<std::pair<std::vector<Key>, QString>> m_entries;
    QString m_defaultUrl;
};

class QmlComponentSelector : public QObject
{
    Q_OBJECT

public:
    QmlComponentSelector()
        : QmlComponentSelector(nullptr)
    {}
    explicit QmlComponentSelector(QObject* parent);
    ~QmlComponentSelector() override;

    // Takes the resolver; false (and the resolver destroyed) when the identifier is taken.
    bool addQmlComponentsResolver(const QString& identifier, std::unique_ptr<IQmlComponentsResolver> resolver);
    Q_INVOKABLE QString findQmlComponent(const QString& identifier, const QVariant& key) const;
    IQmlComponentsResolver* getResolverByIdentificator(const QString& identifier) const;

private:
    std::map<QString, std::unique_ptr<IQmlComponentsResolver>> m_resolvers;
};

} // namespace dud::core
