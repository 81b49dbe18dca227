#pragma once
#include <optional>

// Whether the desktop has a notification area to hide the program in.
bool trayAvailable();
// Seam: a fixed answer for tests; nullopt asks the desktop again.
void setTrayAvailableForTesting(std::optional<bool> available);
