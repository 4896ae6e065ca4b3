#pragma once

namespace pelnar::commandline {

// The program without the window: reads the arguments, runs the command and
// returns the exit status. Needs no display.
int runWithoutWindow(int argc, char** argv);

} // namespace pelnar::commandline
