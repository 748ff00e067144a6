// The orderly stop that every way out runs once, on the thread that ends the process.
#pragma once

void ShutDown();
