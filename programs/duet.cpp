// duet: plays its built-in tune and exits. Command-line text is ignored.
#include "programs/program_frame.hpp"

int main() { return programs::RunProgram("duet"); }
