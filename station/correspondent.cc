// Correspondent entry. (To be written.)
#include "station/correspondent.h"

void CorrespondentEntry() {}
void ClearCorrespondent() {}
