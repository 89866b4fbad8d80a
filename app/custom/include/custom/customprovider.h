// custom/customprovider.h - the module-tests provider of this library.
//
// It answers the session's customisation members (CompareVersion,
// CompareVersionField, CustomizeGatewayLanguage, CustomizeOem) with the
// bodies of custom/oemcustom.h and custom/version.h, and hands every other
// operation to the default provider until its body lands. The program
// installs it at start-up, before the first session is built; tests install
// it explicitly.
#pragma once

class IModuleTestsProvider;

namespace custom {

// The process's one instance (never destroyed).
IModuleTestsProvider& CustomProvider();
// SetModuleTestsProvider(&CustomProvider()).
void InstallCustomProvider();

}  // namespace custom
