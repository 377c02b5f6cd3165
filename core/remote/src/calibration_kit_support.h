// What the calibration-kit command groups share: the selected kit and its standards as the
// commands address them, the refusal of changes to predefined kits, and the texts they reply.
#pragma once

#include <dud/automation/scpi_commands.h>

#include <QString>

#include <string>

namespace dud::core {
class CoreCommandsHost;
}

namespace dud::core {

class AutomationCalibration;
class ICalibrationKit;
class IStandard;
class StandardView;

namespace kit_error {
inline constexpr short missing = 200;
inline constexpr short notAcceptable = 220;
inline constexpr short readOnly = 225;
} // namespace kit_error

// The kit that carries the selected kit index; 200 when none does.
ICalibrationKit* selectedKitOrThrow(AutomationCalibration* calibration);
// 225 for a predefined library kit.
void checkKitEditable(ICalibrationKit* kit);
ICalibrationKit* editableSelectedKitOrThrow(AutomationCalibration* calibration);
// The standard at the zero-based position of the kit's list; 220 outside it.
StandardView* standardViewFromSuffix(ICalibrationKit* kit, int index);
StandardView* editableStandardViewFromSuffix(AutomationCalibration* calibration, int index);
// The standard a view shows; 225 when it shows none.
IStandard* standardOrThrow(StandardView* view);

// The text without characters of code 128 and above, trimmed, inner whitespace runs one blank.
QString scpiAsciiText(const QString& text);

// The two later parts of the kit group, registered by registerCalibrationKitsCommands.
void registerStandardDefinitionCommands(CoreCommandsHost* plugin, automation::ScpiCommands& commands);
void registerStandardConnectorCommands(CoreCommandsHost* plugin, automation::ScpiCommands& commands);

} // namespace dud::core
