// The coordinate space of one trace: shown and base ranges, format, zoom and pixel size.
#pragma once

#include <dud/charts/span.h>

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

#include <utility>

namespace Charts {

class PLOTKIT_EXPORT TraceDomain : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("")
    Q_PROPERTY(Charts::Span xRange READ xRange NOTIFY xRangeChanged)
    Q_PROPERTY(Charts::Span yRange READ yRange NOTIFY yRangeChanged)
    Q_PROPERTY(Charts::Span argRange READ argRange NOTIFY argRangeChanged)
    Q_PROPERTY(TraceFormat format READ format NOTIFY formatChanged)
    Q_PROPERTY(bool isLeftSmith READ isLeftSmith NOTIFY leftSmithChanged)
    Q_PROPERTY(bool isZoomed READ isZoomed NOTIFY zoomedChanged)
    Q_PROPERTY(bool isLogX READ isLogX WRITE setIsLogX NOTIFY isLogXChanged)
    Q_PROPERTY(bool isRound READ isRound NOTIFY formatChanged)
    Q_PROPERTY(QSizeF size READ size WRITE setSize NOTIFY sizeChanged)
    Q_PROPERTY(Charts::Span baseYRange READ baseYRange NOTIFY baseYRangeChanged)
    Q_PROPERTY(Charts::Span baseXRange READ baseXRange NOTIFY baseXRangeChanged)

public:
    // isRound() counts every value other than XYFormat as round, so adding another rectangular
    // format means changing that test too.
    enum TraceFormat
    {
        XYFormat = 0,
        SmithFormat = 1,
        PolarFormat = 2
    };
    Q_ENUM(TraceFormat)

    explicit TraceDomain(QObject* parent = nullptr);

    Span xRange() const { return m_xRange; }
    Span yRange() const { return m_yRange; }
    Span argRange() const { return m_argRange; }
    Span baseXRange() const { return m_baseXRange; }
    Span baseYRange() const { return m_baseYRange; }
    // Reads the stored bound as it is. Span does not order its ends: Span(10, 2) keeps min 10 and
    // max 2, so code that needs an ascending range has to check.
    double minX() const { return m_xRange.min; }
    double maxX() const { return m_xRange.max; }
    double minY() const { return m_yRange.min; }
    double maxY() const { return m_yRange.max; }
    double spanX() const;
    double spanY() const;
    TraceFormat format() const { return m_format; }
    // Derived from m_format alone, which is why the isRound property announces its changes through
    // formatChanged and has no signal of its own.
    bool isRound() const { return m_format != XYFormat; }
    bool isLogX() const { return m_isLogX; }
    bool isLeftSmith() const { return m_isLeftSmith; }
    bool isZoomed() const { return m_zoomed; }
    QSizeF size() const { return m_size; }
    QRectF geometry() const;

    // Wraps the two numbers and forwards, so setRangeX(0, 10) and setRangeX(Span(0, 10)) take the
    // same path; a change in behaviour belongs in the Span overload.
    void setRangeX(double min, double max) { setRangeX(Span(min, max)); }
    void setRangeX(Span range);
    void setRangeY(double min, double max) { setRangeY(Span(min, max)); }
    void setRangeY(Span range);
    void setRangeXY(double minX, double maxX, double minY, double maxY);
    void setRangeXY(Span x, Span y);
    void setRangeArg(double first, double last);
    void setBaseRangeX(double min, double max);
    void setBaseRangeY(double min, double max);
    // Forwards the other way round from setRangeY(): here the overload with two numbers does the
    // work.
    void setBaseRangeY(Span range) { setBaseRangeY(range.min, range.max); }
    void setFormat(TraceFormat format);
    void setIsLogX(bool isLogX);
    void setLeftSmith(bool isLeftSmith);
    void setSize(const QSizeF& size);

    void zoomIn(const QRectF& rect);
    void zoomIn(Span x, Span y);
    void zoomReset();
    // Q_INVOKABLE makes this callable from QML, which the zoom methods above are not.
    Q_INVOKABLE void shiftYRange(double val);

    double geometryToDomainX(double px) const;
    double geometryToDomainY(double py) const;
    QPointF domainPoint(const QPointF& p) const;

signals:
    void updated();
    void xRangeChanged();
    void yRangeChanged();
    // AbstractTrace connects neither this signal nor baseXRangeChanged to its refresh, so a
    // changed base range leads to a redraw only if another connected signal is emitted as well.
    void baseYRangeChanged();
    void baseXRangeChanged();
    void argRangeChanged();
    void formatChanged(Charts::TraceDomain::TraceFormat format);
    void sizeChanged(QSizeF size);
    void leftSmithChanged(bool isLeftSmith);
    void zoomedChanged(bool zoomed);
    void isLogXChanged(bool isLogX);

protected:
    // The isZoomed property has no WRITE accessor, so QML can only read the state; changing it is
    // left to this class and its subclasses.
    void setZoomed(bool zoomed);

private:
    std::pair<Span, Span> transformGeometryToDomain(const QRectF& rect) const;

    bool m_isLogX = false;
    bool m_isLeftSmith = false;
    Span m_argRange;
    Span m_xRange;
    Span m_yRange;
    bool m_zoomed = false;
    Span m_baseXRange;
    Span m_baseYRange;
    // The zeros are spelled out because a default QSizeF is -1 by -1. Until setSize() supplies a
    // real size, pixel conversions have no extent to divide by.
    QSizeF m_size{0, 0};
    TraceFormat m_format = XYFormat;
};

} // namespace Charts
