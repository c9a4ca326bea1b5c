// Test seams of the scene director's loading thread.
#pragma once

class CSceneDirector;

// Stands in for the font, the effect list, the scene set's loading and the racers
// (the loading steps that read assets); false fails the loading. Null: the
// real steps.
using LoadingWorkForTesting = bool (*)(CSceneDirector& director);
void SetLoadingWorkForTesting(LoadingWorkForTesting work);
// While set, starting the loading thread fails as when the system refuses a thread.
void SetThreadStartFailsForTesting(bool fails);
