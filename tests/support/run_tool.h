// Test support: runs a program of build/bin (TAVRIN_BIN_DIR) with the test's environment and prefix.
#pragma once

#include <string>
#include <vector>

namespace tavrin::test {

struct ToolResult {
  int code = -1;  // exit code, 128 when killed, -1 when it could not start
  std::string out, err;
};

// Runs <bin>/<name> with args, input on its standard input, and waits for it.
ToolResult RunTool(const std::string& name, const std::vector<std::string>& args, const std::string& input = "");

// The bytes of a file ("" when it cannot be read), and a file written with bytes.
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

}  // namespace tavrin::test
