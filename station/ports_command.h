// `tonekey ports`: the serial devices a user would name on the command
// line, with what each needs for receiving. Reads sysfs and the
// /dev/serial/by-id links only, so it is safe beside a running station.
#pragma once

#include <string>

// argv[0] is the program, argv[1] "ports".
int PortsMain(int argc, char** argv);
// The listing for the system under root ("/", or a faked tree in tests).
std::string PortsListing(const std::string& root);
