// The ordered set of trigger sources the selected analyzer offers.
#pragma once

#include <dud/core/trigger/triggersource.h>

#include <QList>
#include <QObject>

namespace dud::core {

// The order matters: TriggerControl takes row 0 on a preset and when its current source is
// removed.
class TriggerSourceContainer : public QObject
{
    Q_OBJECT

public:
    TriggerSourceContainer();
    ~TriggerSourceContainer() override;

    // The port rebuild calls this each time it finds an input, so the source may already be
    // listed.
    void add(triggersource::Source source);
    void remove(triggersource::Source source);
    // None for a row out of range.
    triggersource::Source at(int row) const;
    bool contains(triggersource::Source source) const;
    bool isEmpty() const { return m_sources.isEmpty(); }
    int size() const { return static_cast<int>(m_sources.size()); }
    int indexOf(triggersource::Source source) const { return static_cast<int>(m_sources.indexOf(source)); }
    const QList<triggersource::Source>& sources() const { return m_sources; }

signals:
    void sourceAboutToBeAdded(dud::core::triggersource::Source source);
    void sourceAdded(dud::core::triggersource::Source source);
    void sourceAboutToBeRemoved(dud::core::triggersource::Source source);
    // Emit this only once the list has changed: TriggerControl answers by reading isEmpty() and
    // at(0), which could otherwise still give the removed source.
    void sourceRemoved(dud::core::triggersource::Source source);

private:
    QList<triggersource::Source> m_sources;
};

} // namespace dud::core
