// Build-time generator of the factory-defaults image: registers the
// system's configuration items on the product board, builds the image from
// their default records and writes it as a C++ source that the firmware
// compiles in.
#include <cstdio>
#include <string>
#include <vector>

#include "core/config/factory_image.h"
#include "core/config/generated_source.h"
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
  if (!write_byte_array_source(argv[1], "factory image",
                               "Generated at build time from the configuration items' default records.",
                               "kFactoryImageData", "kFactoryImageSize", image, "alignas(4) "))
    return 1;
  return 0;
}
