#pragma once

#include <functional>

// Makes the queue of tasks for the window thread; call once, on the window thread, before
// anything is posted.
void StartWindowThreadQueue();

// Runs a task on the window thread the next time it dispatches its queued events, after
// every task posted before it. May be called from any thread.
void PostToWindowThread(std::function<void()> task);

// Dispatches every queued window event until none is left.
void ProcessPendingMessages();
