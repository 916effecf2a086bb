// The engine whose records the codec and machines work on.
#include <memory>

#include "stp/mstp_engine.h"

namespace {

MstpEngine* switch_engine() {
  static const std::unique_ptr<MstpEngine> engine = std::make_unique<MstpEngine>();
  return engine.get();
}

MstpEngine* current = nullptr;

}  // namespace

MstpEngine* mstp_engine() { return current != nullptr ? current : switch_engine(); }

void mstp_engine_use(MstpEngine* engine) { current = engine; }
