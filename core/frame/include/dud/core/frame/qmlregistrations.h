// QML registrations of the core: its own types, the host's and the mathematics library's
// types, and the component resolvers.
#pragma once

namespace dud::core {

class QmlComponentSelector;

// Registers "dud.core" and the types of other libraries that the core's QML reads.
void registerCoreQmlModules();
void registerModhostTypes();
void registerVnaQmlTypes();

// Registers the resolvers "MeasureTypePages", "StimulusMenu" and "StimulusFooter".
void registerCoreQmlComponentsResolvers(QmlComponentSelector& selector);

} // namespace dud::core
