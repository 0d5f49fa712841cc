// Placeholder until the stages are wired.
int main() { return 0; }
