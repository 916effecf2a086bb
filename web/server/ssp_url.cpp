// URL lookup over a realm list: the file name after the last "/", compared
// without regard to case, in the first realm whose path is a prefix of the URL.
#include <strings.h>

#include <cstring>

#include "web/server/ssp.h"

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

const SspUrl* ssp_url_lookup(const SspRealm** realms, const char* url) {
  if (realms == nullptr || *realms == nullptr || url == nullptr) return nullptr;
  const char* slash = std::strrchr(url, '/');
  const char* name = slash != nullptr ? slash + 1 : url;
  // Every request looks its row up among a few hundred: the first letter
  // passes over most of them without a whole comparison.
  const char first = ascii_lower(name[0]);
  for (const SspRealm* realm = *realms; realm->path != nullptr; ++realm) {
    if (std::strncmp(url, realm->path, std::strlen(realm->path)) != 0) continue;
    if (realm->urls == nullptr) continue;
    for (const SspUrl* row = realm->urls; row->name != nullptr; ++row) {
      if (ascii_lower(row->name[0]) == first && strcasecmp(row->name, name) == 0) {
        *realms = realm;
        return row;
      }
    }
  }
  return nullptr;
}

const SspItem* ssp_url_items(WebRequest* req, const char* url, uint32_t* flags) {
  if (flags != nullptr) *flags = 0;
  if (req == nullptr) return nullptr;
  const SspRealm* realms = req->realms;
  const SspUrl* row = ssp_url_lookup(&realms, url);
  if (row == nullptr) return nullptr;
  if (flags != nullptr) *flags = row->flags;
  return row->items;
}
