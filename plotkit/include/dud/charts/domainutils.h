// Stateless mapping helpers, the QML singleton "Domain".
#pragma once

#include <dud/charts/span.h>

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace Charts {

class TraceDomain;

class PLOTKIT_EXPORT DomainUtils : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Domain)
    QML_SINGLETON

public:
    explicit DomainUtils(QObject* parent = nullptr);

    // QML recognises a singleton's factory function by this exact signature; with other parameters
    // it would be an ordinary static function.
    static DomainUtils* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    // The geometry span comes first here and in mapFromGeometry, so it is the target in this call
    // and the source in the other.
    Q_INVOKABLE static double mapToGeometry(Charts::Span geometryRange, Charts::Span domianRange,
                                            double domain);
    Q_INVOKABLE static double mapFromGeometry(Charts::Span geometryRange, Charts::Span domianRange,
                                              double geomtry);
    Q_INVOKABLE static Charts::Span span(double min, double max);
    // A rounded step that cuts the span into about ten parts.
    Q_INVOKABLE static double niceStep(Charts::Span span);
    Q_INVOKABLE static bool isDomainRound(Charts::TraceDomain* domain);
    // Takes the source span first and the target second, the reverse of mapToGeometry. Without
    // Q_INVOKABLE, QML cannot call it.
    static double mapRangeValue(Span from, Span to, double value);
};

} // namespace Charts
