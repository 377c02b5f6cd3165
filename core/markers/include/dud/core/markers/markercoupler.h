// Keeps the markers of several marker collections in step: count, discrete setting, active and
// reference rows and positions, copied from the collection the user changes to the others,
// without echo.
#pragma once

#include <dud/utils/association.h>

#include <QObject>

#include <vector>

namespace dud::core {

class MarkerCollection;

class MarkerCoupler : public QObject
{
public:
    MarkerCoupler();
    ~MarkerCoupler() override;

    void addPublisher(utils::Association<const MarkerCollection> publisher);
    void removePublisher(utils::Association<const MarkerCollection> publisher);
    void addSubscriber(utils::Association<MarkerCollection> subscriber);
    void removeSubscriber(utils::Association<MarkerCollection> subscriber);

    // Synchronizes every subscriber with the source, then follows every publisher. Ignored when
    // the source is not a publisher.
    void enableWithSynchronizationOn(utils::Association<const MarkerCollection> source);
    void disable();
    bool isEnabled() const { return m_enabled; }

private:
    void setupPublisher(const MarkerCollection* publisher);
    void teardownPublisher(const MarkerCollection* publisher);
    void synchronizeWithSource(MarkerCollection* subscriber, const MarkerCollection* source);
    // Runs the change on every live subscriber other than the publisher, guarded against echo.
    template <class Change> void forEachSubscriber(const MarkerCollection* publisher, Change&& change);

    bool m_enabled = false;
    bool m_synchronizing = false;
    std::vector<utils::Association<const MarkerCollection>> m_publishers;
    std::vector<utils::Association<MarkerCollection>> m_subscribers;
};

} // namespace dud::core
