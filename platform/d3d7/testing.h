// Controls that tests use to steer the Direct3D stand-in: the device profile, the call log and
// injected results. Nothing of the program calls these; platform/testing.h gathers every
// folder's, and its Reset() puts them all back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {
struct Direct3DProfile;  // platform/d3d7/d3d7.h
}

namespace plat::testing {

// What enumeration and device creation report, in place of DefaultDirect3DProfile().
void SetDirect3DProfile(const Direct3DProfile& profile);
// While on, every call of the Direct3D object and its devices adds a line to the call log:
// the method's name and its arguments, as "SetRenderState(27, 1)".
void RecordDirect3DCalls(bool record);
std::vector<std::string> Direct3DCallLog();
void ClearDirect3DCallLog();
// The n-th call (1 for the next, counted from now) of the named method ("DrawPrimitive",
// "QueryInterface", ...) returns the result without doing anything else.
void InjectDirect3DResult(const char* method, int nth, int32_t result);
// Devices that only record and answer: draws reach no pixels.
void SetDirect3DStandAlone(bool standAlone);

}  // namespace plat::testing

namespace plat::detail {

void ResetDirect3DControls();

}  // namespace plat::detail
