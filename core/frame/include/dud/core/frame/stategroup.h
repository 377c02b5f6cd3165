// One group of a saved application state: the object that writes and reads its keys.
#pragma once

#include <QString>

#include <functional>
#include <memory>

class QSettings;

namespace dud::core {

class StateGroup
{
public:
    // Which saves hold the group: the default state, user states, or both.
    enum Scope
    {
        DefaultState = 1,
        UserState = 2,
        Both = DefaultState | UserState
    };

    virtual ~StateGroup() = default;
    // The group under "Core" that the caller opens before save and recall.
    virtual QString name() const = 0;
    virtual Scope scope() const = 0;
    // True for an object that opens its group itself: the caller then opens none.
    virtual bool opensOwnGroup() const { return false; }
    virtual void save(QSettings& settings) const = 0;
    virtual void recall(QSettings& settings) = 0;
};

// A group over any object that offers save(QSettings&) and recall(QSettings&).
template <typename Object> class ObjectStateGroup final : public StateGroup
{
public:
    ObjectStateGroup(QString name, Scope scope, Object* object)
        : m_name(std::move(name)), m_scope(scope), m_object(object)
    {}
    QString name() const override { return m_name; }
    Scope scope() const override { return m_scope; }
    void save(QSettings& settings) const override { m_object->save(settings); }
    void recall(QSettings& settings) override { m_object->recall(settings); }

private:
    QString m_name;
    Scope m_scope;
    Object* m_object;
};

template <typename Object>
std::unique_ptr<StateGroup> makeStateGroup(QString name, StateGroup::Scope scope, Object* object)
{
    return std::make_unique<ObjectStateGroup<Object>>(std::move(name), scope, object);
}

} // namespace dud::core
