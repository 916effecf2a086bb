// Build-time generator of the firmware image a new board ships with: a gzip
// member in the product's image format whose content is this program's own
// version record, written as a C++ source that the firmware compiles in.
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/config/generated_source.h"
#include "core/system/build_info.h"
#include "core/system/firmware_image.h"

namespace {

bool deflate_raw(const std::string& in, std::vector<uint8_t>& out) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  out.resize(deflateBound(&z, static_cast<uLong>(in.size())));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int r = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return r == Z_STREAM_END;
}

void put_le32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.cpp\n", argv[0]);
    return 2;
  }
  const std::string content = std::string("switchd firmware ") + build_info.firmware_version + " (" +
                              build_info.kit_version + ")\n";
  const std::string name = std::string(kFirmwareProductTag) + "_" + kFirmwareVendorTag + "_" +
                           build_info.firmware_version + ".bin";
  std::vector<uint8_t> body;
  if (!deflate_raw(content, body)) {
    std::fprintf(stderr, "firmware image: deflate failed\n");
    return 1;
  }
  std::vector<uint8_t> image(kFirmwareMagic, kFirmwareMagic + sizeof kFirmwareMagic);
  put_le32(image, 0);   // no modification time
  image.push_back(2);   // best compression
  image.push_back(3);   // Unix
  image.insert(image.end(), name.begin(), name.end());
  image.push_back(0);
  const size_t field = image.size();
  image.insert(image.end(), kFirmwareLengthDigits + 1, 0);
  image.insert(image.end(), body.begin(), body.end());
  put_le32(image, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(content.data()),
                                               static_cast<uInt>(content.size()))));
  put_le32(image, static_cast<uint32_t>(content.size()));
  char digits[kFirmwareLengthDigits + 1];
  std::snprintf(digits, sizeof digits, "%08x",
                static_cast<unsigned>(image.size() - name.size() - kFirmwareLengthExtra));
  std::memcpy(image.data() + field, digits, kFirmwareLengthDigits);
  if (firmware_header_check(image) != FirmwareHeader::ok ||
      firmware_image_length(image) != static_cast<int64_t>(image.size())) {
    std::fprintf(stderr, "firmware image: the header does not describe the image\n");
    return 1;
  }

  if (!write_byte_array_source(argv[1], "firmware image", "Generated at build time: the firmware image of a new board.",
                               "kFactoryFirmwareImage", "kFactoryFirmwareImageSize", image))
    return 1;
  return 0;
}
