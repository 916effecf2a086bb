// Build-time generator of the factory-defaults image: registers the
// system's configuration items on the product board, builds the image from
// their default records and writes it as a C++ source that the firmware
// compiles in.
#include <cstdio>
#include <string>
#include <vector>

#include "core/config/factory_image.h"
#include "core/config/serialize.h"
#include "core/ports/board.h"

// This program has no image of its own yet.
extern const uint8_t kFactoryImageData[];
extern const size_t kFactoryImageSize;
const uint8_t kFactoryImageData[1] = {0};
const size_t kFactoryImageSize = 0;
// Nor the firmware image of a new board.
extern const uint8_t kFactoryFirmwareImage[];
extern const size_t kFactoryFirmwareImageSize;
const uint8_t kFactoryFirmwareImage[1] = {0};
const size_t kFactoryFirmwareImageSize = 0;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.cpp\n", argv[0]);
    return 2;
  }
  board_map_kt4780vx();
  config_init();
  std::vector<uint8_t> image;
  std::string error;
  if (config_factory_image_build(image, error) != 0) {
    std::fprintf(stderr, "factory image: %s\n", error.c_str());
    return 1;
  }
  std::string out;
  out += "// Generated at build time from the configuration items' default records.\n";
  out += "#include <cstddef>\n#include <cstdint>\n\n";
  out += "extern const uint8_t kFactoryImageData[];\nextern const size_t kFactoryImageSize;\n\n";
  out += "alignas(4) const uint8_t kFactoryImageData[] = {";
  char byte[8];
  for (size_t i = 0; i < image.size(); ++i) {
    out += i % 16 == 0 ? "\n    " : " ";
    std::snprintf(byte, sizeof byte, "0x%02x,", image[i]);
    out += byte;
  }
  out += "\n};\nconst size_t kFactoryImageSize = sizeof kFactoryImageData;\n";
  std::string tmp = std::string(argv[1]) + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "w");
  if (f == nullptr || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "factory image: cannot write %s\n", tmp.c_str());
    return 1;
  }
  if (std::rename(tmp.c_str(), argv[1]) != 0) {
    std::fprintf(stderr, "factory image: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
