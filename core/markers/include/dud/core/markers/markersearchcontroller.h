// The search of one marker: its type, the processor that carries it out, the peak and target
// settings that survive a change of type, and automatic tracking.
#pragma once

#include <dud/core/markers/markersearch.h>
#include <dud/not_null.h>

#include <QList>
#include <QMetaObject>

#include <memory>

namespace dud::core {

// Ties one data cursor to one search processor at a time. A change of search type can replace the
// processor, while the peak and target attributes belong to the controller and so outlast it.
// Format, tracking and data-shown state are held here as well as in the processor, so that a
// processor made later can start from them.
class MarkerSearchRangeLines;
class PeakSearchAttributes;
class TargetSearchAttributes;

class MarkerSearchController : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE(<dud / core / markers / peaksearch.h>)
    Q_MOC_INCLUDE(<dud / core / markers / targetsearch.h>)
    Q_PROPERTY(dud::core::markersearch::SearchType searchType READ searchType WRITE setSearchType NOTIFY
                   searchTypeChanged FINAL)
    Q_PROPERTY(bool automaticTrackingEnabled READ isAutomaticTrackingEnabled WRITE
                   setIsAutomaticTrackingEnabled NOTIFY isAutomaticTrackingEnabledChanged FINAL)
    Q_PROPERTY(dud::core::MarkerSearchProcessorBase* processor READ processor NOTIFY searchTypeChanged FINAL)
    Q_PROPERTY(dud::core::PeakSearchAttributes* peakSearchAttributes READ peakSearchAttributes CONSTANT FINAL)
    Q_PROPERTY(
        dud::core::TargetSearchAttributes* targetSearchAttributes READ targetSearchAttributes CONSTANT FINAL)

public:
    static constexpr markersearch::SearchType DefaultSearchType = markersearch::SearchType::Minimum;
    static constexpr bool DefaultTrackingEnabled = false;

    MarkerSearchController(dud::not_null<DataCursor*> cursor,
                           dud::not_null<MarkerSearchRangeLines*> rangeLines);
    // Defined out of line because deleting the attribute objects needs their complete types, which
    // are only declared here.
    ~MarkerSearchController() override;

    markersearch::SearchType searchType() const { return m_searchType; }
    void setSearchType(markersearch::SearchType type);
    bool isAutomaticTrackingEnabled() const { return m_tracking; }
    void setIsAutomaticTrackingEnabled(bool enabled);
    // Owned by the controller. A pointer kept elsewhere dangles once the processor is replaced, so
    // read it again on searchTypeChanged.
    MarkerSearchProcessorBase* processor() const { return m_processor.get(); }
    PeakSearchAttributes* peakSearchAttributes() const { return m_peakAttributes.get(); }
    TargetSearchAttributes* targetSearchAttributes() const { return m_targetAttributes.get(); }
    void setMarkerFormat(utils::Association<const IMarkerFormat> format);
    // Whether the marker's trace shows data (set by the marker view): without, no search moves the
    // marker, and tracking waits for the data to search them as they come.
    bool isDataShown() const { return m_dataShown; }
    void setDataShown(bool shown);

    void save(QSettings& settings) const;
    void recall(QSettings& settings);

signals:
    void searchTypeChanged();
    void isAutomaticTrackingEnabledChanged();

private:
    void setupAutomaticSearchTracking();
    void disableAutomaticSearchTracking();
    void replaceProcessor(std::unique_ptr<MarkerSearchProcessorBase> processor);

    bool m_tracking = false;
    bool m_dataShown = true;
    markersearch::SearchType m_searchType = DefaultSearchType;
    DataCursor* m_cursor;
    MarkerSearchRangeLines* m_rangeLines;
    // May outlive the format it names, since MarkerFormatCache rebuilds formats after a change;
    // hasFormat() in the processor asks whether it is alive.
    utils::Association<const IMarkerFormat> m_format;
    // Members die in reverse order, so both attribute objects go before the processor, whose
    // destructor must not touch them.
    std::unique_ptr<MarkerSearchProcessorBase> m_processor;
    // Exposed as a CONSTANT property, like the peak attributes: replacing the object later would
    // leave bindings on the old pointer.
    std::unique_ptr<TargetSearchAttributes> m_targetAttributes;
    std::unique_ptr<PeakSearchAttributes> m_peakAttributes;
    // Dropping a handle does not disconnect it, so the handles are kept for an explicit
    // disconnect.
    QList<QMetaObject::Connection> m_trackingConnections;
};

} // namespace dud::core
