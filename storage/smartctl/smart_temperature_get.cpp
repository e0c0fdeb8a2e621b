// The disk temperature attribute.
#include "smart_internal.h"

extern "C" int SmartTemperatureGet(const SMART_VALUES *pValues) { return smart::AttributeValue(pValues, 194); }
