// The orderly stop that every way out runs once, on the thread that ends the process.
#pragma once

void ShutDown();

// True once the shutdown has begun: no thread starts a session or touches the lists after it.
bool ShuttingDown();
