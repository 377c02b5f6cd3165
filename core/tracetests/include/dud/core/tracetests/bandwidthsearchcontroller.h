// The band or notch search of a trace: around a reference (a marker's place, the maximum or the
// minimum) the crossings of the reference value plus a level give low, high, bandwidth, center,
// quality and loss, recomputed with every data chunk.
#pragma once

#include <dud/core/markers/markerview.h>
#include <dud/core/tracetests/markermath.h>

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QVariantList>

class QSettings;

namespace dud::core {

class IDataOutput;
class MarkerCollection;

class BandwidthSearchController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool searchEnabled READ isSearchEnabled WRITE setIsSearchEnabled NOTIFY isSearchEnabledChanged)
    Q_PROPERTY(int type READ typeValue WRITE setTypeValue NOTIFY typeChanged)
    Q_PROPERTY(double bandwidthValue READ bandwidthValue WRITE setBandwidthValue NOTIFY bandwidthValueChanged)
    Q_PROPERTY(int searchReference READ searchReferenceValue WRITE setSearchReferenceValue NOTIFY
                   searchReferenceChanged)
    Q_PROPERTY(double low READ low NOTIFY lowChanged)
    Q_PROPERTY(double high READ high NOTIFY highChanged)
    Q_PROPERTY(double bandwidth READ bandwidth NOTIFY bandwidthChanged)
    Q_PROPERTY(double center READ center NOTIFY centerChanged)
    Q_PROPERTY(double quality READ quality NOTIFY qualityChanged)
    Q_PROPERTY(double loss READ loss NOTIFY lossChanged)
    // The low edge, the center and the high edge, in that order, each as the point (abscissa, the
    // trace's displayed value there); none without a result. The diagram's band markers stand on
    // them.
    Q_PROPERTY(QVariantList markerPoints READ markerPoints NOTIFY markerPointsChanged)

public:
    // The Marker reference follows the collection's active marker.
    explicit BandwidthSearchController(IDataOutput* output, MarkerCollection* markers = nullptr,
                                       QObject* parent = nullptr);

    bool isSearchEnabled() const { return m_enabled; }
    void setIsSearchEnabled(bool enabled);
    SelectionType type() const { return m_type; }
    void setType(SelectionType type);
    double bandwidthValue() const { return m_level; }
    void setBandwidthValue(double value);
    BandwidthSearchReference searchReference() const { return m_reference; }
    void setSearchReference(BandwidthSearchReference reference);
    // The marker the Marker reference follows (the collection's active marker once it changed).
    MarkerView* trackedMarker() const { return m_tracked; }

    double low() const { return m_result.low; }
    double high() const { return m_result.high; }
    double bandwidth() const { return m_result.bandwidth; }
    double center() const { return m_result.center; }
    double quality() const { return m_result.quality; }
    double loss() const { return m_result.loss; }

    // The result with the Marker reference at that marker (all zero while the search is off or
    // without data); the other references ignore the marker.
    BandwidthResult characteristicsAt(const MarkerView* marker) const;

    // The displayed value at an abscissa value (0 where there is none).
    double characteristicsValueAt(double x) const;
    QVariantList markerPoints() const;

    void setOutput(IDataOutput* output);
    void save(QSettings& settings) const;
    void recall(QSettings& settings);

signals:
    void isSearchEnabledChanged();
    void typeChanged();
    void bandwidthValueChanged();
    void searchReferenceChanged();
    void lowChanged();
    void highChanged();
    void bandwidthChanged();
    void centerChanged();
    void qualityChanged();
    void lossChanged();
    void markerPointsChanged();

private:
    int typeValue() const { return static_cast<int>(m_type); }
    void setTypeValue(int type);
    int searchReferenceValue() const { return static_cast<int>(m_reference); }
    void setSearchReferenceValue(int reference);
    void update();
    void trackActiveMarker();
    void onMarkersSizeChanged();
    void setResult(const BandwidthResult& result);

    IDataOutput* m_output = nullptr;
    MarkerCollection* m_markers;
    QPointer<MarkerView> m_tracked;
    QMetaObject::Connection m_trackedConnection;
    bool m_enabled = false;
    SelectionType m_type = SelectionType::Bandpass;
    double m_level = -3.0;
    BandwidthSearchReference m_reference = BandwidthSearchReference::Marker;
    BandwidthResult m_result;
    QList<QPointF> m_markerPoints;
};

} // namespace dud::core
