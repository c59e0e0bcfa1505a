// The correspondent's call, report and name: the entry popup with its field
// editor, and the End key's clearing.
#pragma once

#include <cstdint>

void CorrespondentEntry();
void ClearCorrespondent();
