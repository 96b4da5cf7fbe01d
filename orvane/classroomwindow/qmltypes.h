#pragma once

namespace OV {

// Registers the classroom views whose enumerations the QML files read. Handed to
// OV::CustomQApplication::setQmlRegistration by the entry point.
void registerClassroomQmlTypes();

} // namespace OV
