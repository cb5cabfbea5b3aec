#pragma once

// Forced into every test: QTRY_* without an explicit bound wait as long as any other slow step.
// Qt's own 5 s default is shorter than a first web page or a clipboard round trip on a machine
// whose every core is busy, and a condition that holds returns at once anyway.
#include <QtTest/qtestcase.h>

#include "support/TestSupport.h"

#undef QTRY_VERIFY
#undef QTRY_VERIFY2
#undef QTRY_COMPARE
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, kSlowStepMs)
#define QTRY_VERIFY2(expr, messageExpression) QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, kSlowStepMs)
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, kSlowStepMs)
