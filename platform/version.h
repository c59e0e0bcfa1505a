// The program's version, as --version shows it.
#pragma once

constexpr const char TonekeyVersion[] = "0.1.0";
