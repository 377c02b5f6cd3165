// The markers of one trace view: the list model behind the marker lists and overlays, with one
// active marker, an optional reference marker for relative read-outs, the discrete setting, the
// trace's marker format handed to every marker, and the trace's search range.
#pragma once

#include <dud/core/markers/markerview.h>
#include <dud/not_null.h>
#include <dud/objkit/activerowtracker.h>
#include <dud/objkit/collections.h>

#include <memory>

class QSettings;

namespace dud::core {

class MarkerSearchRangeLines;

class MarkerCollection
    : public objkit::ValueCollection<std::unique_ptr<MarkerView>, objkit::details::get_ptr<MarkerView>>
{
    Q_OBJECT
    Q_MOC_INCLUDE(<dud / core / markers / markersearchrangelines.h>)
    Q_PROPERTY(dud::core::MarkerView* activeMarker READ activeMarker WRITE setActiveMarker NOTIFY
                   activeMarkerChanged FINAL)
    Q_PROPERTY(bool discrete READ isDiscrete WRITE setDiscrete NOTIFY discreteChanged FINAL)
    Q_PROPERTY(dud::core::MarkerView* referenceMarker READ referenceMarker WRITE setReferenceMarker NOTIFY
                   referenceMarkerChanged FINAL)
    Q_PROPERTY(dud::core::MarkerSearchRangeLines* searchRangeLines READ searchRangeLines CONSTANT FINAL)

public:
    enum Roles
    {
        ValueRole = 256,
        DisplayingNameRole = 257,
        ShortDisplayingNameRole = 258,
    };

    explicit MarkerCollection(dud::not_null<IDataOutput*> input);
    ~MarkerCollection() override;

    QHash<int, QByteArray> roleNames() const override;
    QVariant get(int row, int role) const override;

    Q_INVOKABLE void addMarker();
    Q_INVOKABLE void addMarkers(int count);
    Q_INVOKABLE void removeMarkerAt(int index);
    Q_INVOKABLE void removeMarker(dud::core::MarkerView* marker);
    Q_INVOKABLE void removeActiveMarker();
    Q_INVOKABLE void removeAllMarkers();

    MarkerView* activeMarker() const;
    void setActiveMarker(MarkerView* marker);
    Q_INVOKABLE void activateAt(int index);
    int activeMarkerIndex() const;
    bool isDiscrete() const { return m_discrete; }
    void setDiscrete(bool discrete);
    MarkerView* referenceMarker() const { return m_reference; }
    void setReferenceMarker(MarkerView* marker);
    MarkerSearchRangeLines* searchRangeLines() const { return m_rangeLines.get(); }

    void setMarkersCount(int count);
    IDataOutput* input() const { return m_input; }
    void setInput(dud::not_null<IDataOutput*> input);
    const IMarkerFormat* markerFormat() const { return m_format; }
    void setMarkerFormat(const IMarkerFormat* format);
    void forceRecalculateMarkers();
    // Whether the trace shows data: without, the read-out of every marker not on the leading
    // `points` a first sweep has measured shows no value, and searches wait (see MarkerView).
    bool valuesShown() const { return m_valuesShown; }
    void setValuesShown(bool shown, int points);
    units::UnitType abscissaUnitType() const;

    void save(QSettings& settings) const;
    // Expects a collection without markers.
    void recall(QSettings& settings);

signals:
    void activeMarkerChanged();
    void discreteChanged();
    void referenceMarkerChanged();
    void markerChangePosition(int markerIndex);

protected:
    void onItemAdded(int index, MarkerView* marker) override;
    void onItemAboutToBeRemoved(int index, MarkerView* marker) override;

private:
    std::unique_ptr<MarkerView> createMarker();
    void announceNames(int first, int last);

    IDataOutput* m_input;
    bool m_discrete = false;
    bool m_valuesShown = true;
    int m_shownPoints = 0;
    const IMarkerFormat* m_format = nullptr;
    MarkerView* m_reference = nullptr;
    std::unique_ptr<objkit::ActiveItemTracker<MarkerCollection>> m_tracker;
    std::unique_ptr<MarkerSearchRangeLines> m_rangeLines;
};

} // namespace dud::core
