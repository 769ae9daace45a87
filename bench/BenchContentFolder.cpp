// The clone's content folder, alone in its file so the benchmark's own compile is the same in
// every clone (ccache hits).
const char* BenchContentFolder() { return PELAGOR_CONTENT_DIR; }
