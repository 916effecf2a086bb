#include "commands/xc_copy.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <span>

#include "cli/xcli/xcli_config_restore.h"
#include "core/config/serialize.h"
#include "core/log/event_log.h"
#include "core/net/tftp.h"
#include "core/system/deferred_job.h"
#include "core/system/firmware_image.h"
#include "core/system/firmware_upgrade.h"
#include "platform/board/flash.h"
#include "platform/kit/sal.h"
#include "platform/os/printf.h"

namespace {

enum : uint32_t {
  kGlobalCopyConfigBackup = 21,
  kGlobalCopyImageBackup = 34,
  kGlobalCopyDownload = 43,
};

enum : uint32_t { kDownloadConfig = 0, kDownloadImage = 1 };

constexpr uint32_t kConfigBufferSize = 1048576;
constexpr uint32_t kChoiceOutOfSet = 23;

constexpr xcmd_enum_choice kDownloadChoices[] = {
    {"nvram_config", "Download configuration file from host to switch", kDownloadConfig},
    {"system_image", "Download rutime image from host to switch", kDownloadImage},
};

const XcmdRow kGlobalRows[] = {
    {kGlobalCopyConfigBackup,
     {xkw("copy", "Upload file from switch to host, or download file to switch from host"),
      xkw("nvram_config", "Backup switch configuration"), xkw("tftp", "Specify tftp server"),
      xtyped(0, "A.B.C.D", "Enter tftp server IP address", &xc_type_ipstr), xkw("file", "Specify a filename"),
      xword(1, nullptr, "Enter filename for backup configuration", 1, 128)},
     xchandler_global_copy},
    {kGlobalCopyImageBackup,
     {xkw("copy", "Upload file from switch to host, or download file to switch from host"),
      xkw("system_image", "Backup switch runtime image"), xkw("tftp", "Specify tftp server"),
      xtyped(0, "A.B.C.D", "Enter tftp server IP address", &xc_type_ipstr), xkw("file", "Specify a filename"),
      xword(1, nullptr, "Enter filename for a backup runtime image", 1, 128)},
     xchandler_global_copy},
    {kGlobalCopyDownload,
     {xkw("copy", "Upload file from switch to host, or download file to switch from host"),
      xkw("tftp", "Download configuration or runtime image from host to switch"),
      xtyped(0, "A.B.C.D", "Enter tftp server IP address", &xc_type_ipstr), xkw("file", "Specify a filename"),
      xword(1, nullptr, "Enter configuration or runtime image filename", 1, 128), xchoice(2, kDownloadChoices)},
     xchandler_global_copy},
};

// Frees a kit allocation when it goes out of scope.
struct KitBuffer {
  uint8_t* p;
  explicit KitBuffer(uint32_t size, const char* tag) : p(static_cast<uint8_t*>(sal_alloc(size, tag))) {}
  ~KitBuffer() {
    if (p != nullptr) sal_free(p);
  }
  KitBuffer(const KitBuffer&) = delete;
  KitBuffer& operator=(const KitBuffer&) = delete;
  uint8_t* release() {
    uint8_t* q = p;
    p = nullptr;
    return q;
  }
};

// The server and file of the line: 0 with both filled, or the engine's code.
uint32_t read_target(xcmd_ctx* ctx, char (&address)[16], const char** file, sockaddr_in* server) {
  uint32_t r = xcmd_param_get(ctx, 0, address);
  if (r != XCMD_OK) return r;
  char* name = nullptr;
  r = xcmd_param_get(ctx, 1, &name);
  if (r != XCMD_OK) return r;
  *file = name;
  *server = sockaddr_in{};
  server->sin_family = AF_INET;
  server->sin_port = htons(69);
  inet_aton(address, &server->sin_addr);
  return XCMD_OK;
}

// Sends a backup and tells how it went.
uint32_t send(const char* file, const sockaddr_in& server, const uint8_t* data, uint32_t length, const char* done,
              const char* failed) {
  uint32_t error = 0;
  const int32_t sent = tftp_put(file, &server, data, length, 1, &error);
  if (error != 0) {
    con_puts(failed);
  } else if (sent == static_cast<int32_t>(length)) {
    con_puts(done);
  }
  return XCMD_OK;
}

uint32_t config_backup(const char* file, const sockaddr_in& server) {
  con_puts("Please wait...\r");
  KitBuffer text(kConfigBufferSize, "xchandler_global_copy");
  if (text.p == nullptr) {
    con_puts("Don't have enough resources for backup current settings!");
    return XCMD_OK;
  }
  uint32_t length = kConfigBufferSize;
  if (xcli_config_build(reinterpret_cast<char*>(text.p), &length) != XCMD_OK) {
    con_puts("Failed to backup configuration!");
    return XCMD_OK;
  }
  return send(file, server, text.p, length, "Current Setting Backup process completed",
              "Failed to backup current settings!");
}

uint32_t image_backup(const char* file, const sockaddr_in& server) {
  const uint32_t size = flash_sector_size();
  const int sectors = flash_sector_count();
  const uint8_t* flash = flash_memory();
  int32_t offset = kFirmwareDefaultOffset;
  bool found = false;
  for (int s = 0; s < sectors; ++s) {
    if (firmware_header_found(std::span<const uint8_t>(flash + static_cast<size_t>(s) * size, size))) {
      offset = static_cast<int32_t>(s * size);
      found = true;
      break;
    }
  }
  firmware_image_offset_set(offset);
  const uint64_t flash_bytes = static_cast<uint64_t>(sectors) * size;
  const int64_t total =
      found ? firmware_image_length(std::span<const uint8_t>(flash + offset, size)) : -1;
  // A length field that runs past the flash describes no image either.
  if (total <= 0 || static_cast<uint64_t>(offset) + static_cast<uint64_t>(total) > flash_bytes) {
    con_puts("Warning :No firmware image found!");
    return XCMD_OK;
  }
  const uint32_t length = static_cast<uint32_t>(total);
  KitBuffer image(length, "xchandler_global_copy");
  if (image.p == nullptr) {
    con_puts("Don't have enough resources!");
    return XCMD_OK;
  }
  con_puts("please wait...");
  for (uint32_t done = 0; done < length;) {
    const uint32_t at = static_cast<uint32_t>(offset) + done;
    const uint32_t position = at % size;
    const uint32_t piece = std::min(length - done, size - position);
    if (flash_sector_read(static_cast<int>(at / size), image.p + done, position, piece) != 0) {
      con_puts(position + piece == size ? "Warning :read flash error!" : "Warning  :read flash error!");
      return XCMD_OK;
    }
    done += piece;
  }
  return send(file, server, image.p, length, "Firmware Backup process completed", "Warning :internal server error!");
}

// Says why a received file is not applied, and logs it: the words of the
// web's pages for the same fault.
uint32_t file_refused(XcliFileFault fault) {
  if (fault == XcliFileFault::too_large) {
    con_printf("Warning :The file is larger than %u bytes, settings kept\n",
               static_cast<unsigned>(kXcliConfigFileMax));
  } else {
    con_puts("Warning :Invalid configuration file, settings kept");
  }
  xcli_config_file_refused(fault);
  return XCMD_OK;
}

uint32_t config_download(const char* file, const sockaddr_in& server) {
  // One byte more than the largest file, for the terminator.
  KitBuffer text(kXcliConfigFileMax + 1, "xchandler_global_copy_config");
  if (text.p == nullptr) {
    con_puts("Warning :Havn't enough resources!");
    return XCMD_OK;
  }
  uint32_t error = 0;
  const int32_t n = tftp_get(file, &server, text.p, kXcliConfigFileMax, 1, &error);
  if (error == kTftpErrTooLarge) return file_refused(XcliFileFault::too_large);
  if (error != 0 || n < 0) {
    con_printf("Warning :Internal server error. You may need to restart the system.");
    return XCMD_OK;
  }
  // A configuration is text: a NUL would cut it short, and the cut text
  // would be applied and saved as if it were the whole file.
  const XcliFileFault fault = xcli_config_file_fault(text.p, static_cast<size_t>(n));
  if (fault != XcliFileFault::none) return file_refused(fault);
  text.p[n] = '\0';
  event_log(LOG_INFO, LOGMOD_PERSISTENCIA, "Restore settings: process completed");
  if (xcli_config_restore_later(reinterpret_cast<char*>(text.p)) == 0) text.release();
  return XCMD_OK;
}

uint32_t image_download(const char* address, const char* file, const sockaddr_in& server) {
  // One upgrade at a time, whichever front end started it.
  if (!firmware_upgrade_begin()) {
    con_puts("An upgrade has been already started (by someone else)!");
    return XCMD_OK;
  }
  struct Unlock {
    ~Unlock() { firmware_upgrade_end(); }
  } unlock;
  KitBuffer image(kFirmwareMaxImage, "xchandler_global_copy");
  if (image.p == nullptr) {
    con_printf("Warning :Havn't enough resource!");
    return XCMD_OK;
  }
  uint32_t error = 0;
  const int32_t got = tftp_get(file, &server, image.p, kFirmwareMaxImage, 1, &error);
  if (error != 0 || got < 0) {
    con_puts("Warning :Fail to Upgrade Firmware");
    return XCMD_OK;
  }
  const uint32_t n = static_cast<uint32_t>(got);
  con_printf("Reading %s:%s: Done. %u bytes read\nProgramming...", address, file, n);
  switch (firmware_upgrade_apply(std::span<const uint8_t>(image.p, n))) {
    case FirmwareApply::ok:
      con_printf("Done. %u bytes written\n", n);
      return XCMD_OK;
    case FirmwareApply::no_flash:
    case FirmwareApply::write_failed:
      con_puts("Warning :write flash error");
      return XCMD_OK;
    case FirmwareApply::bad_size:
      con_puts("Warning :Invalid firmware provided for upgrade");
      return XCMD_OK;
    case FirmwareApply::bad_vendor:
      con_puts("Check file header - vendor error");
      return 1;
    case FirmwareApply::bad_header:
      con_puts("Warning :check file header error");
      return XCMD_OK;
    case FirmwareApply::bad_body:
      con_puts("Warning :check file body error");
      return XCMD_OK;
    case FirmwareApply::last_failed:
      // Its event comes from the sector writer; no message.
      return XCMD_OK;
  }
  return XCMD_OK;
}

}  // namespace

const XcmdGroup xc_copy_global = {"copy", XcmdModeId::global, kGlobalRows};

uint32_t xchandler_global_copy(uint32_t id, xcmd_ctx* ctx) {
  if (id != kGlobalCopyConfigBackup && id != kGlobalCopyImageBackup && id != kGlobalCopyDownload)
    return XCMD_E_WRONG_COMMAND;
  char address[16] = "";
  const char* file = nullptr;
  sockaddr_in server{};
  uint32_t r = read_target(ctx, address, &file, &server);
  if (r != XCMD_OK) return r;
  if (id == kGlobalCopyConfigBackup) return config_backup(file, server);
  if (id == kGlobalCopyImageBackup) return image_backup(file, server);
  uint32_t choice = 0;
  r = xcmd_param_get(ctx, 2, &choice);
  if (r != XCMD_OK) return r;
  if (choice == kDownloadConfig) return config_download(file, server);
  if (choice == kDownloadImage) return image_download(address, file, server);
  return kChoiceOutOfSet;
}


void config_restore_job(void* arg) { xcli_config_restore_job(arg); }
