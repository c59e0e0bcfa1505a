// The offline commands of the receiver: `tonekey decode FILE` and the
// recording generator.
#pragma once

// argv[0] is the program, argv[1] the command's name.
int DecodeMain(int argc, char** argv);
int MakeRecordingMain(int argc, char** argv);
