// Included once by each fuzz target: the seal library traces its calls through the debug output, which is
// stderr here, millions of lines a minute. libFuzzer's -close_fd_mask=2 closes stderr for the code under
// test while its own lines and the sanitizers' reports go to a copy of it. A -close_fd_mask on the command
// line comes after this one and wins.
#pragma once

#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static char quiet[] = "-close_fd_mask=2";
  static std::vector<char*> args;
  args.assign(*argv, *argv + *argc);
  args.insert(args.begin() + 1, quiet);
  args.push_back(nullptr);
  *argv = args.data();
  ++*argc;
  return 0;
}
