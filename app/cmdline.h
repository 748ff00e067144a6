// The command-line switches, taken strictly left to right: "/?" usage, "/C-" pipe off, "/L"
// logging on, "/M" mono colours, "/P" accepted; "-" works like "/", case does not matter.
// The first bad one ends the program with the command-line error.
#pragma once

// "--help" or "--version" anywhere on the command line: prints the text on standard output and
// ends with 0 before the terminal is taken; otherwise returns.
void AnswerHelpAndVersion(int argc, char** argv);

void ReadSwitches(int argc, char** argv);
