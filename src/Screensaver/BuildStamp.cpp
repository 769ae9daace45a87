// The compiler's date and time of the build, for the log's banner. Kept alone: only this file
// differs between two builds of the same sources.
const char* BuildDateText() { return __DATE__; }
const char* BuildTimeText() { return __TIME__; }
