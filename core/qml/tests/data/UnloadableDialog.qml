// A dialog whose module is missing, as where a package of the platform is not installed.
import QtQuick
import dud.missing.module

QtObject {}
