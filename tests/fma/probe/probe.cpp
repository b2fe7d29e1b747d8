// What check_no_fma.sh looks for: one fused multiply-add.
float multiplyAdd(float a, float b, float c) { return a * b + c; }

int main() { return 0; }
