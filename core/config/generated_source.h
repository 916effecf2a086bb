// The build-time generators' output: a byte array and its size as a C++
// source that the firmware compiles in, written whole or not at all.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

// Writes `path` (through path.tmp and a rename) defining
// `const uint8_t <array>[]` and `const size_t <size>`. On failure prints why
// on stderr, prefixed with `what`, and returns false.
inline bool write_byte_array_source(const char* path, const char* what, const char* comment, const char* array,
                                    const char* size, std::span<const uint8_t> bytes, const char* qualifier = "") {
  std::string out = std::string("// ") + comment + "\n#include <cstddef>\n#include <cstdint>\n\n";
  out += std::string("extern const uint8_t ") + array + "[];\nextern const size_t " + size + ";\n\n";
  out += std::string(qualifier) + "const uint8_t " + array + "[] = {";
  char byte[8];
  for (size_t i = 0; i < bytes.size(); ++i) {
    out += i % 16 == 0 ? "\n    " : " ";
    std::snprintf(byte, sizeof byte, "0x%02x,", bytes[i]);
    out += byte;
  }
  out += std::string("\n};\nconst size_t ") + size + " = sizeof " + array + ";\n";
  const std::string tmp = std::string(path) + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "w");
  if (f == nullptr || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "%s: cannot write %s\n", what, tmp.c_str());
    return false;
  }
  if (std::rename(tmp.c_str(), path) != 0) {
    std::fprintf(stderr, "%s: cannot write %s\n", what, path);
    return false;
  }
  return true;
}
