// Qt Quick Test runner of the simulation bench page.
#include <QtQuickTest/quicktest.h>

QUICK_TEST_MAIN(simulationpanel)
