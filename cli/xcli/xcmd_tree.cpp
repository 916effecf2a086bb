// Builds the mode trees from the rows of the command groups.
//
// Rows are first merged into a word trie per mode, then the trie is turned
// into the node records the engine walks. A row that would make a tree the
// engine cannot walk is refused before it touches the trie, so a faulty row
// never disturbs the others.
#include "cli/xcli/xcmd_tree.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/os/printf.h"

namespace {

constexpr std::array<const char*, kXcmdModeCount> kModeNames = {"global", "configure", "interface"};

struct Trees {
  const XcmdCommandSet* set = nullptr;
  std::array<xcmd_mode, kXcmdModeCount> modes{};
  std::array<uint32_t, kXcmdModeCount> command_counts{};
  std::deque<xcmd_node_alt> alts;
  std::deque<std::vector<xcmd_link>> link_arrays;
  std::deque<xcmd_node_keyword> keywords;
  std::deque<xcmd_node_keyword2> keywords2;
  std::deque<xcmd_node_end> ends;
  std::deque<xcmd_node_word> words;
  std::deque<xcmd_node_int> ints;
  std::deque<xcmd_node_typed> typeds;
  std::deque<xcmd_node_enum> enums;
};

std::mutex g_install_lock;
std::atomic<Trees*> g_current{nullptr};
// Trees stay alive once built: a session on another thread may still be
// walking an older set while a test installs a new one.
std::vector<std::unique_ptr<Trees>> g_built;

// ---- the word trie ----------------------------------------------------------

struct BNode;
struct BBranch {
  const XcmdToken* token = nullptr;  // null: a row ends here
  const XcmdRow* row = nullptr;
  std::unique_ptr<BNode> child;
};
struct BNode {
  std::vector<BBranch> branches;
};

bool same_text(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return std::strcmp(a, b) == 0;
}

bool same_param(const XcmdToken& a, const XcmdToken& b) {
  if (a.kind != b.kind || a.param_id != b.param_id || !same_text(a.text, b.text) || !same_text(a.help, b.help) ||
      a.min != b.min || a.max != b.max || a.options != b.options || a.type != b.type ||
      a.choices.size() != b.choices.size())
    return false;
  for (size_t i = 0; i < a.choices.size(); ++i) {
    if (!same_text(a.choices[i].name, b.choices[i].name) || !same_text(a.choices[i].help, b.choices[i].help) ||
        a.choices[i].value != b.choices[i].value)
      return false;
  }
  return true;
}

BBranch* find_keyword(BNode& n, const char* name) {
  for (auto& b : n.branches)
    if (b.token != nullptr && b.token->kind == XcmdTokenKind::keyword && std::strcmp(b.token->text, name) == 0)
      return &b;
  return nullptr;
}

BBranch* find_param(BNode& n) {
  for (auto& b : n.branches)
    if (b.token != nullptr && b.token->kind != XcmdTokenKind::keyword) return &b;
  return nullptr;
}

bool has_keyword(const BNode& n) {
  for (const auto& b : n.branches)
    if (b.token != nullptr && b.token->kind == XcmdTokenKind::keyword) return true;
  return false;
}

bool has_end(const BNode& n) {
  for (const auto& b : n.branches)
    if (b.token == nullptr) return true;
  return false;
}

std::span<const XcmdToken> words_of(const XcmdRow& row) {
  if (row.tokens.size() != 0) return {row.tokens.begin(), row.tokens.size()};
  return row.token_span;
}

bool valid_word_text(const char* s) {
  if (s == nullptr || *s == '\0') return false;
  for (; *s != '\0'; ++s)
    if (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n') return false;
  return true;
}

const char* check_token(const XcmdToken& t) {
  switch (t.kind) {
    case XcmdTokenKind::keyword:
      return valid_word_text(t.text) ? nullptr : "keyword without a usable name";
    case XcmdTokenKind::word:
    case XcmdTokenKind::line:
      return t.max >= 1 && t.min <= t.max ? nullptr : "bad length range";
    case XcmdTokenKind::integer:
      if ((t.options & kXcmdSigned) != 0)
        return static_cast<int32_t>(t.min) <= static_cast<int32_t>(t.max) ? nullptr : "bad range";
      return t.min <= t.max ? nullptr : "bad range";
    case XcmdTokenKind::typed:
      return t.type != nullptr && t.type->from_string != nullptr ? nullptr : "type without conversion";
    case XcmdTokenKind::choice:
      if (t.choices.empty()) return "choice set without choices";
      for (const auto& c : t.choices)
        if (!valid_word_text(c.name)) return "choice without a usable name";
      return nullptr;
  }
  return "unknown token kind";
}

// Why the row cannot join the trie, or null.
const char* check_row(BNode& root, const XcmdRow& row, XcmdModeId mode) {
  const std::span<const XcmdToken> words = words_of(row);
  if (words.empty()) return "no words";
  if (words.size() > kXcmdStackSize) return "more than 32 words";
  if (words.front().kind != XcmdTokenKind::keyword) return "first word is not a keyword";
  if (row.exec == nullptr) return "no exec handler";
  if (mode != XcmdModeId::global && row.save == nullptr) return "no save handler";
  if (row.submode != XcmdModeId::none && static_cast<uint32_t>(row.submode) >= kXcmdModeCount) return "unknown submode";
  std::set<uint32_t> ids;
  for (const auto& t : words) {
    if (const char* why = check_token(t)) return why;
    if (t.kind != XcmdTokenKind::keyword && !ids.insert(t.param_id).second) return "parameter id used twice";
  }
  BNode* n = &root;
  for (const auto& t : words) {
    if (n == nullptr) break;  // a new path from here on: nothing to clash with
    if (t.kind == XcmdTokenKind::keyword) {
      if (find_param(*n) != nullptr) return "keyword where another command has a parameter";
      BBranch* b = find_keyword(*n, t.text);
      n = b != nullptr ? b->child.get() : nullptr;
    } else {
      if (has_keyword(*n) || has_end(*n)) return "parameter where another command has a keyword or ends";
      BBranch* b = find_param(*n);
      if (b != nullptr && !same_param(*b->token, t)) return "parameter differs from another command's";
      n = b != nullptr ? b->child.get() : nullptr;
    }
  }
  if (n != nullptr) {
    if (find_param(*n) != nullptr) return "ends where another command has a parameter";
    if (has_end(*n)) return "same words as another command";
  }
  return nullptr;
}

void insert_row(BNode& root, const XcmdRow& row) {
  BNode* n = &root;
  for (const auto& t : words_of(row)) {
    BBranch* b = t.kind == XcmdTokenKind::keyword ? find_keyword(*n, t.text) : find_param(*n);
    if (b == nullptr) {
      n->branches.push_back(BBranch{&t, &row, std::make_unique<BNode>()});
      b = &n->branches.back();
    }
    n = b->child.get();
  }
  n->branches.push_back(BBranch{nullptr, &row, nullptr});
}

// ---- trie to records ----------------------------------------------------------

class Converter {
 public:
  Converter(Trees& trees, uint32_t flags) : t_(trees), flags_(flags) {}

  uint32_t commands() const { return commands_; }

  xcmd_link root(BNode& n, std::span<const char* const> order) {
    std::vector<BBranch*> branches;
    for (auto& b : n.branches) branches.push_back(&b);
    auto rank = [&](const BBranch* b) {
      for (size_t i = 0; i < order.size(); ++i)
        if (order[i] != nullptr && std::strcmp(order[i], b->token->text) == 0) return i;
      return order.size();
    };
    std::stable_sort(branches.begin(), branches.end(),
                     [&](const BBranch* a, const BBranch* b) { return rank(a) < rank(b); });
    std::vector<xcmd_link> links;
    for (BBranch* b : branches) links.push_back(keyword(*b));
    return alt(std::move(links));
  }

 private:
  xcmd_link node(BNode& n) {
    if (n.branches.size() == 1) {
      BBranch& b = n.branches.front();
      if (b.token == nullptr) return end(*b.row, XCMD_END);
      if (b.token->kind == XcmdTokenKind::keyword) {
        t_.keywords2.push_back({b.token->text, b.token->help, node(*b.child)});
        return {xcmd_kind(XCMD_KEYWORD2), &t_.keywords2.back()};
      }
      return param(b);
    }
    // The early end comes last: an END_OPTIONAL tried first would answer 14
    // for the words of the longer command and stop the ALT there.
    std::vector<xcmd_link> links;
    const BBranch* early_end = nullptr;
    for (auto& b : n.branches) {
      if (b.token == nullptr)
        early_end = &b;
      else
        links.push_back(keyword(b));
    }
    if (early_end != nullptr) links.push_back(end(*early_end->row, XCMD_END_OPTIONAL));
    return alt(std::move(links));
  }

  xcmd_link alt(std::vector<xcmd_link> links) {
    t_.link_arrays.push_back(std::move(links));
    const auto& stored = t_.link_arrays.back();
    t_.alts.push_back({stored.data(), static_cast<uint32_t>(stored.size())});
    return {xcmd_kind(XCMD_ALT), &t_.alts.back()};
  }

  xcmd_link keyword(BBranch& b) {
    t_.keywords.push_back({b.token->text, b.token->help, flags_, node(*b.child)});
    return {xcmd_kind(XCMD_KEYWORD), &t_.keywords.back()};
  }

  xcmd_link end(const XcmdRow& row, XcmdKind kind) {
    const xcmd_mode* sub = row.submode == XcmdModeId::none ? nullptr : &t_.modes[static_cast<uint32_t>(row.submode)];
    t_.ends.push_back({row.command_id, flags_, row.exec, row.save, sub});
    ++commands_;
    return {xcmd_kind(kind), &t_.ends.back()};
  }

  static uint32_t secret(const XcmdToken& k) { return (k.options & kXcmdSecret) != 0 ? 1u : 0u; }

  xcmd_link param(BBranch& b) {
    const XcmdToken& k = *b.token;
    xcmd_link next = node(*b.child);
    switch (k.kind) {
      case XcmdTokenKind::word:
      case XcmdTokenKind::line:
        t_.words.push_back(
            {k.param_id, k.text, k.help, k.min, k.max, (k.options & kXcmdIntoBuffer) != 0 ? 1u : 0u, next, secret(k)});
        return {xcmd_kind(k.kind == XcmdTokenKind::word ? XCMD_WORD : XCMD_LINE), &t_.words.back()};
      case XcmdTokenKind::integer:
        t_.ints.push_back({k.param_id, k.text, k.help, k.min, k.max, (k.options & kXcmdSigned) != 0 ? 1u : 0u,
                           (k.options & kXcmdHex) != 0 ? 16u : 10u, next, secret(k)});
        return {xcmd_kind(XCMD_INT), &t_.ints.back()};
      case XcmdTokenKind::typed:
        t_.typeds.push_back(
            {k.param_id, k.text, k.help, k.type, (k.options & kXcmdRestOfLine) != 0 ? 1u : 0u, next, secret(k)});
        return {xcmd_kind(XCMD_TYPED), &t_.typeds.back()};
      case XcmdTokenKind::choice: {
        std::vector<xcmd_link> choices;
        for (const auto& c : k.choices) choices.push_back({xcmd_kind(XCMD_CHOICE), &c});
        t_.link_arrays.push_back(std::move(choices));
        const auto& stored = t_.link_arrays.back();
        t_.enums.push_back({k.param_id, stored.data(), static_cast<uint32_t>(stored.size()), next});
        return {xcmd_kind(XCMD_ENUM), &t_.enums.back()};
      }
      case XcmdTokenKind::keyword:
        break;
    }
    return {nullptr, nullptr};
  }

  Trees& t_;
  uint32_t flags_;
  uint32_t commands_ = 0;
};

uint32_t build(const XcmdCommandSet* set, Trees& trees) {
  uint32_t result = XCMD_OK;
  trees.set = set;
  for (uint32_t m = 0; m < kXcmdModeCount; ++m) {
    auto mode = static_cast<XcmdModeId>(m);
    BNode root;
    std::set<uint32_t> ids;
    for (const auto& g : set->groups) {
      if (g.mode != mode) continue;
      for (const auto& row : g.rows) {
        const char* why = check_row(root, row, mode);
        if (why == nullptr && !ids.insert(row.command_id).second) why = "command id used twice";
        if (why != nullptr) {
          con_printf("xcli: %s command %u of group %s refused: %s\n", kModeNames[m], row.command_id,
                     g.name != nullptr ? g.name : "?", why);
          result = XCMD_E_TREE;
          continue;
        }
        insert_row(root, row);
      }
    }
    trees.modes[m].name = kModeNames[m];
    Converter conv(trees, mode == XcmdModeId::global ? kXcmdFlagsGlobal : kXcmdFlagsConfig);
    trees.modes[m].root = conv.root(root, set->root_order[m]);
    trees.command_counts[m] = conv.commands();
  }
  return result;
}

Trees* current() {
  Trees* t = g_current.load(std::memory_order_acquire);
  if (t != nullptr) return t;
  xcmd_command_set_install(&xcmd_command_set());
  return g_current.load(std::memory_order_acquire);
}

}  // namespace

uint32_t xcmd_command_set_install(const XcmdCommandSet* set) {
  if (set == nullptr) return XCMD_E_ARGUMENT;
  std::lock_guard<std::mutex> g(g_install_lock);
  // The system's set is built once; only a different set replaces it.
  Trees* now = g_current.load(std::memory_order_acquire);
  if (now != nullptr && now->set == set && set == &xcmd_command_set()) return XCMD_OK;
  auto trees = std::make_unique<Trees>();
  uint32_t r = build(set, *trees);
  g_current.store(trees.get(), std::memory_order_release);
  g_built.push_back(std::move(trees));
  return r;
}

uint32_t xcmd_command_set_verify(const XcmdCommandSet* set) {
  if (set == nullptr) return XCMD_E_ARGUMENT;
  Trees trees;
  return build(set, trees);
}

const XcmdCommandSet* xcmd_command_set_current() {
  Trees* t = current();
  return t != nullptr ? t->set : nullptr;
}

const xcmd_mode* xcmd_mode_get(XcmdModeId mode) {
  auto m = static_cast<uint32_t>(mode);
  if (m >= kXcmdModeCount) return nullptr;
  Trees* t = current();
  return t != nullptr ? &t->modes[m] : nullptr;
}

uint32_t xcmd_mode_command_count(XcmdModeId mode) {
  auto m = static_cast<uint32_t>(mode);
  if (m >= kXcmdModeCount) return 0;
  Trees* t = current();
  return t != nullptr ? t->command_counts[m] : 0;
}
