// One marker of a trace view: a data cursor on the trace's output, its abscissa value (absolute
// or relative to a reference marker), its value and read-out, and its own search.
#pragma once

#include <dud/core/markers/datacursor.h>
#include <dud/not_null.h>
#include <dud/objkit/complex.h>
#include <dud/units/unit.h>

#include <QList>
#include <QObject>
#include <QPointer>

#include <limits>
#include <memory>

namespace dud::core {

class IMarkerFormat;
class MarkerSearchController;
class MarkerSearchRangeLines;

class MarkerView : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE(<dud / core / markers / markersearchcontroller.h>)
    Q_PROPERTY(
        double abscissaValue READ abscissaValue WRITE setAbscissaValue NOTIFY abscissaValueChanged FINAL)
    Q_PROPERTY(double absoluteAbscissaValue READ absoluteAbscissaValue WRITE setAbsoluteAbscissaValue NOTIFY
                   absoluteAbscissaValueChanged FINAL)
    Q_PROPERTY(dud::objkit::complex value READ value NOTIFY valueChanged FINAL)
    // The value's real part, which a script reads without making a complex value of its own (the
    // glyphs on rectangular diagrams stand at it, every sweep).
    Q_PROPERTY(double realValue READ realValue NOTIFY valueChanged FINAL)
    // The read-out: each value with its unit; a value that is not a number (NaN) where the trace
    // shows no data at the marker (not yet measured there), which a read-out shows as no value.
    Q_PROPERTY(QList<dud::units::Unit> response READ response NOTIFY responseChanged FINAL)
    // Whether the trace shows data at the marker's point (or both points it lies between), so that
    // the read-out holds numbers.
    Q_PROPERTY(bool valueShown READ isValueShown NOTIFY valueShownChanged FINAL)
    Q_PROPERTY(
        dud::core::MarkerSearchController* markerSearchController READ markerSearchController CONSTANT FINAL)

public:
    MarkerView(dud::not_null<IDataOutput*> input, dud::not_null<MarkerSearchRangeLines*> rangeLines,
               QObject* parent = nullptr);
    ~MarkerView() override;

    double abscissaValue() const;
    void setAbscissaValue(double value);
    double absoluteAbscissaValue() const { return m_cursor.abscissaPosition(); }
    void setAbsoluteAbscissaValue(double value) { m_cursor.setAbscissaPosition(value); }
    double relativePosition() const { return m_cursor.relativePosition(); }
    void setRelativePosition(double position) { m_cursor.setRelativePosition(position); }
    objkit::complex value() const { return m_cursor.value(); }
    double realValue() const { return m_cursor.value().real(); }
    const QList<units::Unit>& response() const { return m_response; }
    MarkerSearchController* markerSearchController() const { return m_searchController.get(); }
    // The live reference marker, or null.
    MarkerView* referenceMarker() const;
    bool isRelative() const;

    Q_INVOKABLE void goToNextAbscissaPoint() { m_cursor.goToNextAbscissaPoint(); }
    Q_INVOKABLE void goToPrevAbscissaPoint() { m_cursor.goToPrevAbscissaPoint(); }

    DataCursor& cursor() { return m_cursor; }
    const DataCursor& cursor() const { return m_cursor; }

    // Set by the marker collection.
    void setDiscrete(bool discrete) { m_cursor.enableInterpolation(!discrete); }
    void setMarkerFormat(const IMarkerFormat* format);
    const IMarkerFormat* markerFormat() const { return m_format; }
    void setReferenceMarker(MarkerView* marker, bool silent);
    void updateResponse();
    bool isValueShown() const { return m_valueShown; }
    // Set by the marker collection: whether the trace's output holds data or (`whole` false)
    // placeholders, of which a first sweep has measured the leading `points`. Searches wait for the
    // whole; the read-out shows the value once the marker's point is among those measured.
    void setShownData(bool whole, int points);

signals:
    void valueShownChanged();
    void abscissaValueChanged();
    void absoluteAbscissaValueChanged();
    void relativePositionChanged();
    void responseChanged();
    void referenceMarkerChanged();
    void valueChanged();
    void markerFormatChanged();

private:
    QList<units::Unit> computeResponse(bool& keep) const;
    // Whether the value is shown follows the marker's place and the points shown.
    void updateValueShown();

    DataCursor m_cursor;
    QList<units::Unit> m_response;
    QPointer<MarkerView> m_reference;
    std::unique_ptr<MarkerSearchController> m_searchController;
    const IMarkerFormat* m_format = nullptr;
    bool m_valueShown = true;
    bool m_dataShown = true;
    int m_shownPoints = std::numeric_limits<int>::max();
    QList<QMetaObject::Connection> m_referenceConnections;
};

} // namespace dud::core
