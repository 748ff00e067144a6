// The command-line switches, taken strictly left to right: "/?" usage, "/C-" pipe off, "/L"
// logging on, "/M" mono colours, "/P" accepted; "-" works like "/", case does not matter.
// The first bad one ends the program with the command-line error.
#pragma once

void ReadSwitches(int argc, char** argv);
