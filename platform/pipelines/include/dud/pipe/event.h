#pragma once
// Base of the events that travel through a pipeline's elements.

#include <QMetaType>
#include <QString>

#include <memory>

namespace dud::pipe {

class Event
{
public:
    virtual ~Event();
    // A display name of the event, for logs.
    virtual QString name() const;
};

} // namespace dud::pipe

Q_DECLARE_METATYPE(std::shared_ptr<dud::pipe::Event>)
