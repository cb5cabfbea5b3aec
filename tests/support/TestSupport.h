#pragma once

// How long a test waits for a step that a loaded machine can make slow: a first page in the web
// engine, a child process, a transfer. QTRY_* and QSignalSpy::wait return as soon as the condition
// holds, so a generous bound costs nothing when the machine is idle.
inline constexpr int kSlowStepMs = 60000;
