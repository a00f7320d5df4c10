/* A library the loader tests open by its path: one entry that answers, so a
   test can tell a resolved address from a missing one by calling it. */
__attribute__((visibility("default"))) int vcFakeAnswer(void) { return 42; }
