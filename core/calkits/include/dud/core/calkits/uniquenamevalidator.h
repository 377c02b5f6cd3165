// Makes names unique within a collection: the name itself when free, else the name followed by
// " (n)" with the first free n.
#pragma once

#include <dud/core/calkits/connectorenums.h>

#include <QPointer>

namespace dud::core {

template <class Collection, class Extractor> class UniqueNameValidator : public INameValidator
{
public:
    explicit UniqueNameValidator(Collection* collection) : m_collection(collection) {}

    QString makeUnique(const QString& name) const override
    {
        if (!isTaken(name))
            return name;
        for (qint64 n = 1;; ++n) {
            const QString candidate = name + QStringLiteral(" (") + QString::number(n) + QLatin1Char(')');
            if (!isTaken(candidate))
                return candidate;
        }
    }

private:
    bool isTaken(const QString& name) const
    {
        if (m_collection.isNull())
            return false;
        const Extractor extract;
        for (const auto& element : *m_collection) {
            if (element != nullptr && extract(*element) == name)
                return true;
        }
        return false;
    }

    QPointer<Collection> m_collection;
};

// The name of an element with a name() getter.
struct DefaultNameExtractor
{
    template <class T> QString operator()(const T& element) const { return element.name(); }
};

} // namespace dud::core
