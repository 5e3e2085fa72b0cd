#pragma once

namespace Corvane {

class ServerObject;

// The process-wide switch that decides whether the piano voice model objects may be
// edited: every registered object, and every one registered later, takes its enabled flag
// from it.
void SetPianoTypeEditEnabled(bool on);
bool IsPianoTypeEditEnabled();
// A piano type object's constructor and destructor: under the switch's mutex it joins the
// list and takes the switch as its enabled flag, or leaves the list.
void RegisterPianoType(ServerObject* pianoType);
void UnregisterPianoType(ServerObject* pianoType);

} // namespace Corvane
