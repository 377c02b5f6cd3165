// Where a marker's glyph stands on a diagram: its abscissa and its value mapped through the trace
// domain's ranges, clamped into the plot area (the centred square on round diagrams). Computed
// natively, since every sweep moves every glyph; each output tells of its change only when its
// value changes.
#pragma once

#include <QObject>
#include <QPointer>
#include <QVariant>

#include <limits>

Q_MOC_INCLUDE(<dud/charts/tracedomain.h>)

namespace Charts {
class TraceDomain;
}

namespace dud::core {

class MarkerPositionCalculator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Charts::TraceDomain* domain READ domain WRITE setDomain NOTIFY domainChanged FINAL)
    Q_PROPERTY(double width READ width WRITE setWidth NOTIFY widthChanged FINAL)
    Q_PROPERTY(double height READ height WRITE setHeight NOTIFY heightChanged FINAL)
    Q_PROPERTY(bool isRound READ isRound WRITE setIsRound NOTIFY isRoundChanged FINAL)
    Q_PROPERTY(double abscissa READ abscissa WRITE setAbscissa NOTIFY abscissaChanged FINAL)
    Q_PROPERTY(double re READ re WRITE setRe NOTIFY reChanged FINAL)
    Q_PROPERTY(double im READ im WRITE setIm NOTIFY imChanged FINAL)
    // The value in one: a complex number sets `re` and `im`, a real number `re` (and `im` to NaN),
    // anything else both to NaN. Set either this or `re` and `im`.
    Q_PROPERTY(QVariant value READ value WRITE setValue NOTIFY valueChanged FINAL)
    // The margins of the plot area: on round diagrams the centred square, else none.
    Q_PROPERTY(double offsetX READ offsetX NOTIFY offsetXChanged FINAL)
    Q_PROPERTY(double offsetY READ offsetY NOTIFY offsetYChanged FINAL)
    // The abscissa's pixel (through the argument range on round diagrams), not clamped.
    Q_PROPERTY(double abscissaX READ abscissaX NOTIFY abscissaXChanged FINAL)
    // The value's point, clamped into the plot area; a value of no number sits on the bottom edge.
    Q_PROPERTY(double pointX READ pointX NOTIFY pointXChanged FINAL)
    Q_PROPERTY(double pointY READ pointY NOTIFY pointYChanged FINAL)
    // The point lies on (or was clamped to) the plot area's bottom edge.
    Q_PROPERTY(bool isOnBottomEdge READ isOnBottomEdge NOTIFY isOnBottomEdgeChanged FINAL)

public:
    static constexpr double none = std::numeric_limits<double>::quiet_NaN();

    explicit MarkerPositionCalculator(QObject* parent = nullptr);

    Charts::TraceDomain* domain() const { return m_domain; }
    void setDomain(Charts::TraceDomain* domain);
    double width() const { return m_width; }
    void setWidth(double width);
    double height() const { return m_height; }
    void setHeight(double height);
    bool isRound() const { return m_isRound; }
    void setIsRound(bool isRound);
    double abscissa() const { return m_abscissa; }
    void setAbscissa(double abscissa);
    double re() const { return m_re; }
    void setRe(double re);
    double im() const { return m_im; }
    void setIm(double im);
    QVariant value() const { return m_value; }
    void setValue(const QVariant& value);

    double offsetX() const { return m_offsetX; }
    double offsetY() const { return m_offsetY; }
    double abscissaX() const { return m_abscissaX; }
    double pointX() const { return m_pointX; }
    double pointY() const { return m_pointY; }
    bool isOnBottomEdge() const { return m_isOnBottomEdge; }

    // The abscissa value of a horizontal pixel (through the argument range on round diagrams).
    Q_INVOKABLE double toAbscissa(double pixel) const;

signals:
    void domainChanged();
    void widthChanged();
    void heightChanged();
    void isRoundChanged();
    void abscissaChanged();
    void reChanged();
    void imChanged();
    void valueChanged();
    void offsetXChanged();
    void offsetYChanged();
    void abscissaXChanged();
    void pointXChanged();
    void pointYChanged();
    void isOnBottomEdgeChanged();

private:
    bool setInput(double& member, double value, void (MarkerPositionCalculator::*changed)());
    void update();

    QPointer<Charts::TraceDomain> m_domain;
    QMetaObject::Connection m_domainConnections[4];
    double m_width = 0;
    double m_height = 0;
    bool m_isRound = false;
    double m_abscissa = none;
    double m_re = none;
    double m_im = none;
    QVariant m_value;

    double m_offsetX = 0;
    double m_offsetY = 0;
    double m_abscissaX = none;
    double m_pointX = 0;
    double m_pointY = 0;
    bool m_isOnBottomEdge = true;
};

} // namespace dud::core
