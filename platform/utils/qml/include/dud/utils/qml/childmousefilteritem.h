// An item that watches its children's mouse events (buttons, check boxes inside a table row)
// and re-emits them in its own coordinates, without taking them from the children.
#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace dud::utils {

class ChildMouseFilterItem : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool filterEnabled READ filterEnabled WRITE setFilterEnabled NOTIFY filterEnabledChanged)

public:
    explicit ChildMouseFilterItem(QQuickItem* parent = nullptr);

    bool filterEnabled() const { return m_filterEnabled; }
    void setFilterEnabled(bool enabled);

signals:
    void filterEnabledChanged();
    void pressed(qreal x, qreal y, int button);
    void released(qreal x, qreal y, int button);
    void clicked(qreal x, qreal y, int button);
    void doubleClicked(qreal x, qreal y, int button);

protected:
    bool childMouseEventFilter(QQuickItem* item, QEvent* event) override;

private:
    bool m_filterEnabled = true;
    Qt::MouseButton m_pressedButton = Qt::NoButton;
};

} // namespace dud::utils
