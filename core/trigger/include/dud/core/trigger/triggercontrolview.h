// The trigger control's face towards QML: the source in the view numbering, the scope, the
// available sources as a list model, software triggers and restarts.
#pragma once

#include <dud/core/trigger/triggersource.h>
#include <dud/core/trigger/triggersourcemodelview.h>

#include <QObject>

namespace dud::core {

class TriggerControl;

class TriggerControlView : public QObject
{
    Q_OBJECT

public:
    enum class Scope : int { ActiveChannel = 0, AllChannels = 1 };
    Q_ENUM(Scope)

private:
    Q_PROPERTY(dud::core::triggersourceview::Source source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(Scope scope READ scope WRITE setScope NOTIFY scopeChanged)
    Q_PROPERTY(dud::core::TriggerSourceModelView* availableSources READ availableSources CONSTANT)

public:
    explicit TriggerControlView(TriggerControl* control);
    ~TriggerControlView() override;

    triggersourceview::Source source() const;
    void setSource(triggersourceview::Source source);
    Scope scope() const;
    void setScope(Scope scope);
    TriggerSourceModelView* availableSources() { return &m_sources; }

    Q_INVOKABLE void trigger(dud::core::triggersourceview::Source source);
    Q_INVOKABLE void restart();

signals:
    void sourceChanged();
    void scopeChanged();

private:
    TriggerControl* m_control;
    TriggerSourceModelView m_sources;
};

} // namespace dud::core
