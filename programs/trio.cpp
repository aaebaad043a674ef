// trio: plays its built-in tune and exits. Command-line text is ignored.
#include "player/play.hpp"

int main() { return player::RunProgram("trio"); }
