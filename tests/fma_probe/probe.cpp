// Fused into one instruction wherever the target has one and contraction is
// allowed.
float multiplyAdd(float a, float b, float c) { return a * b + c; }

int main() { return 0; }
