/* A minimal host module for the module lookup test: one export with a known answer. */
__attribute__((visibility("default"))) int KoraxAnswer(void) { return 17; }
