/*
 * Registers the stimulus classes with QML under version 1.0 of one module, as types that QML can
 * name but not create, because their instances come from C++.
 */
#include <dud/core/stimulus/stimulusqml.h>

#include <dud/core/stimulus/basefrequencystimulus.h>
#include <dud/core/stimulus/continuouswavestimulus.h>
#include <dud/core/stimulus/linearstimulus.h>
#include <dud/core/stimulus/powerselector.h>
#include <dud/core/stimulus/powerstimulus.h>
#include <dud/core/stimulus/segmentstimulus.h>
#include <dud/core/stimulus/segmentstimulusview.h>
#include <dud/core/stimulus/segmenttablemodel.h>

#include <QQmlEngine>

namespace dud::core {

// Call this before loading QML that imports the module, or the type names will not resolve.
void registerStimulusQmlTypes()
{
    registerStimulusMetaTypes();
    const char* uri = "dud.core";
    // QML reports this text when a document tries to create one of the types below; one string
    // serves them all.
    const QString reason;
    // An uncreatable registration still lets QML use the enums and properties of objects handed to
    // it.
    qmlRegisterUncreatableType<IStimulus>(uri, 1, 0, "IStimulus", reason);
    qmlRegisterUncreatableType<BaseFrequencyStimulus>(uri, 1, 0, "BaseFrequencyStimulus", reason);
    qmlRegisterUncreatableType<LinearStimulus>(uri, 1, 0, "LinearStimulus", reason);
    qmlRegisterUncreatableType<ContinuousWaveStimulus>(uri, 1, 0, "ContinuousWaveStimulus", reason);
    qmlRegisterUncreatableType<ContinuousWaveStimulusView>(uri, 1, 0, "ContinuousWaveStimulusView", reason);
    qmlRegisterUncreatableType<PowerSelector>(uri, 1, 0, "PowerSelector", reason);
    qmlRegisterUncreatableType<PowerStimulus>(uri, 1, 0, "PowerStimulus", reason);
    qmlRegisterUncreatableType<PowerStimulusView>(uri, 1, 0, "PowerStimulusView", reason);
    qmlRegisterUncreatableType<SegmentStimulus>(uri, 1, 0, "SegmentStimulus", reason);
    qmlRegisterUncreatableType<SegmentStimulusView>(uri, 1, 0, "SegmentStimulusView", reason);
    qmlRegisterUncreatableType<SegmentTableModel>(uri, 1, 0, "SegmentTableModel", reason);
}

} // namespace dud::core
