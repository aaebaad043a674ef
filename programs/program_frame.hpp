#pragma once
// The frame of trio, solo and duet.
namespace programs {

// Plays the named built-in tune on the default sound device in real time
// and returns the exit code. Without a device: one line on standard error
// and 1.
int RunProgram(const char* name);

}  // namespace programs
