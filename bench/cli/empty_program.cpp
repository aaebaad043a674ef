// The floor for start-up figures: a C++ program that does nothing, linked
// as C++ programs are by default.
int main() { return 0; }
