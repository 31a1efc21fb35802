// A library with nothing but its version block: the version-block fuzzer's seed.
extern "C" int fuzz_seed_versioned() { return 0; }
