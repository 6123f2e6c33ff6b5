#pragma once

#include <functional>

// Runs a task on the window thread the next time it dispatches its queued events, after
// every task posted before it.
void PostToWindowThread(std::function<void()> task);

// Dispatches every queued window event until none is left.
void ProcessPendingMessages();
