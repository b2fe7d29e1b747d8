// The least program, for the headers check to build with a fault of each
// kind in its link and fail.
int main() { return 0; }
