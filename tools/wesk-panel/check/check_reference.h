// `check --reference DIR`: the gauge drawn by the host at chosen values,
// by day and by night, held against the pictures a designer keeps in DIR.
//
// The values are those DIR/reference.txt lists, or by default the gauge's
// own: each needle's calibration points, a value past each end of its
// scale, and each image of an icon. reference.txt, line by line (# starts
// a comment):
//
//   gauge Wesk_ASI                 the gauge (its header's name) the pictures show
//   tolerance 2 0.05%              a pixel differs when a channel differs by more
//                                  than 2 levels; a picture may have up to 0.05%
//                                  of its pixels differ
//   picture cruise day airspeed=110 oil_pressure=7200
//   picture cruise.night night airspeed=110
//
// Picture NAME is DIR/NAME.png. Each PNG drawn here says in a text chunk
// which gauge it shows at which values, so that one made for another gauge
// or other values says so instead of being compared. A picture that
// differs leaves NAME.actual.png and NAME.diff.png (the differing pixels
// in magenta over the reference, dimmed) beside it; --record-missing draws
// each that is absent.
#pragma once

#include "host/module_checks.h"
#include "host/module_loader.h"
#include "tools/wesk-panel/check/check.h"

namespace wesk::panel_tool {

Verdict check_reference(host::LoadedModule& module, const host::CheckedGauge& gauge, const CheckRequest& request);

}  // namespace wesk::panel_tool
