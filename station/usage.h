// What tonekey --help prints.
#pragma once

extern const char UsageText[];
