// A whole web request through the page engine: request line, headers,
// cookies, a form body or a multipart upload, the reply headers and the page.
// The first byte chooses the size of the body pieces and of the reply
// pieces and whether the server's body check runs; the rest is the raw
// request. The table has a CGI row, an upload
// row, a cookie row, a download and a page with loops, behind a realm hook
// that takes headers, cookies and the form and answers status and headers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "tests/support/web_driver.h"

// Where the handlers add what they read, so that every byte is really read.
uint32_t ssp_fuzz_sink;

namespace {

void touch(const char* s) {
  if (s == nullptr) return;
  ssp_fuzz_sink += static_cast<uint32_t>(std::strlen(s));
}

int hook(SspHandlerCall* c, WebRequest* req) {
  switch (c->op) {
    case SSP_OP_HEADER:
      touch(c->name);
      touch(c->value);
      if (c->name != nullptr && std::strcmp(c->name, "Host") == 0) {
        const size_t n = std::strlen(c->value) + 1;
        if (void* p = ssp_private_alloc(req, ssp_key(hook), n)) std::memcpy(p, c->value, n);
      }
      return 0;
    case SSP_OP_COOKIE:
      touch(c->name);
      touch(c->value);
      if (std::strcmp(c->name, "Switch") == 0) {
        c->flags |= SSP_F_COOKIE_SEEN | SSP_F_SET_COOKIE;
        return 1;
      }
      return 0;
    case SSP_OP_CGI:
      for (uint32_t i = 0; i < c->count; ++i) {
        touch(c->vars[i].name);
        touch(c->vars[i].value);
      }
      return 0;
    case SSP_OP_SET_COOKIE:
      if ((c->flags & SSP_F_COOKIE_SEEN) == 0) return 0;
      c->flags &= ~SSP_F_COOKIE_SEEN;
      c->name = "Switch";
      c->value = "INVALID";
      return 1;
    case SSP_OP_HEADER_OUT: {
      // The Host header, as it came, as a reply header: the engine must keep
      // a line break in it from starting a header of its own.
      const char* host = static_cast<const char*>(ssp_private_get(req, ssp_key(hook)));
      if (host == nullptr || (c->flags & SSP_F_REDIRECT) == 0) return 0;
      c->flags &= ~SSP_F_REDIRECT;
      c->name = "Location";
      c->value = host;
      return 1;
    }
    case SSP_OP_STATUS:
      if (ssp_private_get(req, ssp_key(hook)) != nullptr) {
        c->flags |= SSP_F_REDIRECT;
        c->name = "302 Found";
        return 1;
      }
      return 0;
    default:
      return 0;
  }
}

struct UploadState {
  uint64_t expected;
  uint64_t got;
};

int upload_handler(SspHandlerCall* c, WebRequest* req) {
  if (c->op == SSP_OP_UPLOAD_LIMIT) {
    c->length = 3000;
    return 1;
  }
  if (c->op != SSP_OP_UPLOAD) return 0;
  auto* st = static_cast<UploadState*>(ssp_private_alloc(req, ssp_key(upload_handler), sizeof(UploadState)));
  if (st == nullptr) return 0;
  if (c->data == nullptr && c->offset == -1) {
    st->expected = c->length;
    st->got = 0;
    if (c->length == 3) {  // a size the handler refuses: stop the upload
      c->flags &= ~SSP_F_UPLOAD;
      return 1;
    }
  } else if (c->data != nullptr) {
    for (uint32_t i = 0; i < c->length; ++i) ssp_fuzz_sink += c->data[i];
    st->got += c->length;
    if (st->got > st->expected) __builtin_trap();  // the trailer must never be delivered
  }
  return 0;
}

int cgi_handler(SspHandlerCall* c, WebRequest* req) {
  if (c->op == SSP_OP_CGI) {
    for (uint32_t i = 0; i < c->count; ++i) {
      touch(c->vars[i].name);
      touch(c->vars[i].value);
    }
    if (c->count > 0 && c->vars[0].value[0] == 'o') {
      c->items = ssp_url_items(req, "/x/OTHER.htm", nullptr);
      return 1;
    }
  }
  if (c->op == SSP_OP_FILENAME) {
    c->name = "f.cfg";
    return 1;
  }
  return 0;
}

uint32_t g_passes;
int loop_tag(const SspTagParams* p, uint32_t index, WebRequest*) { return index < (g_passes + p->p[0]) % 5; }
void var_tag(const SspTagParams* p, SspTagResult* r, WebRequest* req) {
  switch ((p->p[0] + p->p[1] + p->p[2]) % 4) {
    case 0: ssp_tag_int(r, p->p[0] - 7); break;
    case 1: ssp_tag_escaped(req, r, "<a&'\">"); break;
    case 2: ssp_tag_printf(req, r, "%0*d", 1500, p->p[1]); break;
    default: break;
  }
}

constexpr SspItem text(const char* s, uint8_t extra = 0) {
  return SspItem{static_cast<uint8_t>(SSP_ITEM_TEXT | extra), 0, static_cast<uint16_t>(std::char_traits<char>::length(s)),
                 0, 0, SspItemTarget{.text = s}};
}

const SspItem kPage[] = {
    text("<html>"),
    SspItem{SSP_ITEM_LOOP, 6, 1, 0, 0, {.loop = loop_tag}},
    SspItem{SSP_ITEM_LOOP | SSP_ITEM_P0_LEVEL, 3, 0, 0, 0, {.loop = loop_tag}},
    SspItem{SSP_ITEM_VAR | SSP_ITEM_P0_LEVEL | SSP_ITEM_P1_LEVEL, 0, 0, 1, 2, {.var = var_tag}},
    SspItem{SSP_ITEM_VAR | SSP_ITEM_P1_LEVEL, 0, 3, 0, 1, {.var = var_tag}},
    SspItem{SSP_ITEM_LOOP, 3, 0, 0, 0, {.loop = nullptr}},
    text("|"),
    SspItem{SSP_ITEM_LOOP, 6, 0, 0, 0, {.loop = nullptr}},
    text("</html>", SSP_ITEM_LAST),
};
const SspItem kOther[] = {text("other", SSP_ITEM_LAST)};

const SspUrl kUrls[] = {
    {"", nullptr, kPage, 0x201},
    {"form.cgi", cgi_handler, kPage, SSP_F_CGI},
    {"login.cgi", cgi_handler, kOther, 0x66201},
    {"up.cgi", upload_handler, kOther, 0x108081},
    {"file.cfg", cgi_handler, kPage, 0xa4080},
    {"pic.gif", nullptr, kOther, 0x202},
    {"other.htm", nullptr, kOther, SSP_F_INTERNAL},
    {nullptr, nullptr, nullptr, 0},
};
const SspRealm kRealms[] = {{"/", kUrls, hook, 0x77000}, {nullptr, nullptr, nullptr, 0}};

// The server's body check: a body larger than the request takes is
// refused unread.
bool body_admit(WebRequest* req, int32_t length, bool* long_body) {
  bool upload = false;
  if (length <= ssp_request_body_limit(req, &upload)) {
    *long_body = upload;
    return true;
  }
  ssp_request_refuse_body(req, length, "413 Request Entity Too Large", kOther);
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  WebDriveOptions opt;
  opt.connect = false;
  opt.body_piece = 1u + (data[0] & 0x0f) * 97u;
  opt.reply_piece = 1u + (data[0] >> 4) * 93u;
  opt.tls = data[0] & 1u;
  g_passes = data[0] % 3;
  if ((data[0] & 0x20) != 0) opt.body_admit = body_admit;
  opt.piece_view = (data[0] & 0x40) != 0;
  web_drive(kRealms, std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), opt);
  return 0;
}
