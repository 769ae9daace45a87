#pragma once
// Work the platform does as the process ends (the registry's databases are closed, so that each is
// one whole file again): on a return from main, exit() and ExitProcess alike. A crash's quick
// exit skips it.
namespace platform {

// Adds a step (once, however often it is added); steps run newest first. A step added while
// the process ends still runs.
void AddExitStep(void (*step)());
// Runs the steps added so far and forgets them: for an end that takes none of those paths.
void RunExitSteps();

}  // namespace platform
