// The operator's own station.
#include "core/operator_station.h"

OperatorStation operatorStation;
