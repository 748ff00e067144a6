// From the command line to the key loop.
#pragma once

void StartUp();
