// custom/factoryreset.h - the closing factory reset of a passed camera and
// the SFP station's test record.
//
// FactoryResetStep: a camera tested through the gateway object whose
// firmware is below 3.5.2.0 resets through the object's reset operation
// (reached only through the session's WithTestDevice: without an object the
// step fails); every other camera through the session's ResetToDefaults.
// true reset (verdict 0, passed texts and the "检测合格 ID:" result line);
// false failed (verdict 1, the camera marked failed, failed texts).
//
// RecordSfpTestResult: the camera's "SFPTest" record with the passed and
// failed items and the applied parameters in one text that grows as needed;
// the record write's result (0 written).
#pragma once

class CDevTestSession;

namespace custom {

bool FactoryResetStep(CDevTestSession& s);
int RecordSfpTestResult(CDevTestSession& s, bool passed);

}  // namespace custom
