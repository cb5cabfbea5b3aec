#include "core/ProductRecord.h"
