// The airflow temperature attribute.
#include "smart_internal.h"

extern "C" int SmartAirflowTemperatureGet(const SMART_VALUES *pValues) { return smart::AttributeValue(pValues, 190); }
