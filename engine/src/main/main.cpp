// veska-engine entry point (placeholder until the protocol lands).
int main() { return 0; }
