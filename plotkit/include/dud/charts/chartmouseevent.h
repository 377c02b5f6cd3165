// A mouse event as QML sees it, built for one emission and destroyed right after it.
#pragma once

#include <dud/charts/plotkit_global.h>

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QMouseEvent;

namespace Charts {

// Holds plain values instead of a reference to the QMouseEvent, so the source need not outlive the
// constructor. The properties marked CONSTANT have no setter, which is why they need no notify
// signal.
class PLOTKIT_EXPORT ChartMouseEvent : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("")
    Q_PROPERTY(double x READ x CONSTANT)
    Q_PROPERTY(double y READ y CONSTANT)
    Q_PROPERTY(int button READ button CONSTANT)
    Q_PROPERTY(int buttons READ buttons CONSTANT)
    Q_PROPERTY(int modifiers READ modifiers CONSTANT)
    Q_PROPERTY(bool accepted READ isAccepted WRITE setAccepted)
    Q_PROPERTY(int flags READ flags CONSTANT)

public:
    explicit ChartMouseEvent(const QMouseEvent& event, QObject* parent = nullptr);

    double x() const { return m_x; }
    double y() const { return m_y; }
    int button() const { return m_button; }
    int buttons() const { return m_buttons; }
    int modifiers() const { return m_modifiers; }
    bool isAccepted() const { return m_accepted; }
    void setAccepted(bool accepted) { m_accepted = accepted; }
    int flags() const { return m_flags; }

private:
    // The members without an initialiser depend on the constructor; one left out there would hold
    // an indeterminate value.
    double m_x;
    double m_y;
    int m_button;
    int m_buttons;
    int m_modifiers;
    // Starts true, so a handler has to write false to refuse the event; the emitter can read the
    // answer once a direct emission returns.
    bool m_accepted = true;
    int m_flags;
};

} // namespace Charts
