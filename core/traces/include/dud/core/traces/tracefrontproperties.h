// Positions of a trace's marker list and statistics list on the diagram, saved with the trace.
#pragma once

#include <QObject>

class QSettings;

namespace dud::core {

class TraceFrontProperties : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double markerListPositionX READ markerListPositionX WRITE setMarkerListPositionX NOTIFY
                   markerListPositionXChanged FINAL)
    Q_PROPERTY(double markerListPositionY READ markerListPositionY WRITE setMarkerListPositionY NOTIFY
                   markerListPositionYChanged FINAL)
    Q_PROPERTY(double statisticsListPositionX READ statisticsListPositionX WRITE setStatisticsListPositionX
                   NOTIFY statisticsListPositionXChanged FINAL)
    Q_PROPERTY(double statisticsListPositionY READ statisticsListPositionY WRITE setStatisticsListPositionY
                   NOTIFY statisticsListPositionYChanged FINAL)

public:
    // The position of a list the user has not placed.
    static constexpr double notPlaced = -1.0;

    using QObject::QObject;

    double markerListPositionX() const { return m_markerListPositionX; }
    double markerListPositionY() const { return m_markerListPositionY; }
    double statisticsListPositionX() const { return m_statisticsListPositionX; }
    double statisticsListPositionY() const { return m_statisticsListPositionY; }
    void setMarkerListPositionX(double value);
    void setMarkerListPositionY(double value);
    void setStatisticsListPositionX(double value);
    void setStatisticsListPositionY(double value);

    void save(QSettings& settings) const;
    void recall(QSettings& settings);

signals:
    void markerListPositionXChanged();
    void markerListPositionYChanged();
    void statisticsListPositionXChanged();
    void statisticsListPositionYChanged();

private:
    double m_markerListPositionX = 0.0;
    double m_markerListPositionY = 0.0;
    // Negative until the user places the list: the diagram then puts it apart from the marker list.
    double m_statisticsListPositionX = notPlaced;
    double m_statisticsListPositionY = notPlaced;
};

} // namespace dud::core
