// URL lookup over a realm list: the file name after the last "/", compared
// without regard to case, in the first realm whose path is a prefix of the URL.
#include <cstring>

#include "web/server/ssp.h"

namespace {

unsigned char ascii_lower(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

// <0, 0 or >0 as a's name comes before, is or comes after b's, A-Z read as a-z.
int name_order(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const unsigned char x = ascii_lower(*a);
    const unsigned char y = ascii_lower(*b);
    if (x != y || x == '\0') return x - y;
  }
}

const SspUrl* find_row(const SspRealm& realm, const char* name) {
  if (realm.rows != 0) {
    // The compiler's table, in name order: halved, a handful of rows read
    // instead of a few hundred.
    const SspUrl* low = realm.urls;
    const SspUrl* high = realm.urls + realm.rows;
    while (low < high) {
      const SspUrl* mid = low + (high - low) / 2;
      const int order = name_order(mid->name, name);
      if (order == 0) return mid;
      if (order < 0) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    return nullptr;
  }
  // The first letter passes over most rows without a whole comparison.
  const unsigned char first = ascii_lower(name[0]);
  for (const SspUrl* row = realm.urls; row->name != nullptr; ++row)
    if (ascii_lower(row->name[0]) == first && name_order(row->name, name) == 0) return row;
  return nullptr;
}

}  // namespace

const SspUrl* ssp_url_lookup(const SspRealm** realms, const char* url) {
  if (realms == nullptr || *realms == nullptr || url == nullptr) return nullptr;
  const char* slash = std::strrchr(url, '/');
  const char* name = slash != nullptr ? slash + 1 : url;
  for (const SspRealm* realm = *realms; realm->path != nullptr; ++realm) {
    if (std::strncmp(url, realm->path, std::strlen(realm->path)) != 0) continue;
    if (realm->urls == nullptr) continue;
    if (const SspUrl* row = find_row(*realm, name); row != nullptr) {
      *realms = realm;
      return row;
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
