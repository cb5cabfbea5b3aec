#include "core/HistoryRecord.h"
