#pragma once

#include <QString>

class WorkThread;

// A download job of the list, started on url as a row of the Download Manager would be.
WorkThread *startTestJob(const QString &url, const QString &productID = QStringLiteral("1"));
// Waits until job's run has ended; true when it had or did within ms.
bool waitJobEnd(WorkThread *job, int ms = kSlowStepMs);
