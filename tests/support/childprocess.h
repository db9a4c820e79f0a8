#pragma once

class QProcess;

// Ties a helper that a test starts (a bus, a sound server, a recorder) to the test's life: the
// kernel ends it when the test program dies, also by a crash that runs no destructor.
// Call before start().
void endWithThisProcess(QProcess& process);
