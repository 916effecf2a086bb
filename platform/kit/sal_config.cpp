// The kit's configuration variables.
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "platform/kit/sal_internal.h"

namespace {

struct ConfigStore {
  std::mutex mu;
  std::map<std::string, const char*> vars;
  // Every text ever stored, so that a pointer handed out stays valid after
  // the variable changes (the store is small and rarely written).
  std::deque<std::string> texts;
};

ConfigStore& store() {
  static ConfigStore* s = new ConfigStore;
  return *s;
}

}  // namespace

int sal_config_set(const char* name, const char* value) {
  if (name == nullptr || *name == '\0') return -1;
  ConfigStore& s = store();
  std::lock_guard<std::mutex> g(s.mu);
  if (value == nullptr) {
    s.vars.erase(name);
    return 0;
  }
  auto it = s.vars.find(name);
  if (it != s.vars.end() && std::string(it->second) == value) return 0;
  s.texts.emplace_back(value);
  s.vars[name] = s.texts.back().c_str();
  return 0;
}

const char* sal_config_get(const char* name) {
  if (name == nullptr) return nullptr;
  ConfigStore& s = store();
  std::lock_guard<std::mutex> g(s.mu);
  auto it = s.vars.find(name);
  return it == s.vars.end() ? nullptr : it->second;
}

void sal_config_clear() {
  ConfigStore& s = store();
  std::lock_guard<std::mutex> g(s.mu);
  s.vars.clear();
}
