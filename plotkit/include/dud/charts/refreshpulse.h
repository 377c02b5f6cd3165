#pragma once
// The program's one notice that a chart redraws: emitted on the GUI thread when a chart has new
// data for the window's next frame. Read-outs that change between those frames can take their
// new text then and draw in the same frame instead of one of their own.

#include <dud/charts/plotkit_global.h>

#include <QObject>

namespace Charts {

class PLOTKIT_EXPORT RefreshPulse : public QObject
{
    Q_OBJECT

public:
    static RefreshPulse& instance();

signals:
    void chartRedrawing();

private:
    RefreshPulse() = default;
};

} // namespace Charts
