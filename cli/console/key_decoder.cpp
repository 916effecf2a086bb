#include "cli/console/key_decoder.h"

namespace {

// A longer parameter list is no key this system knows.
constexpr uint8_t kMaxParameterBytes = 8;

EditKey keypad_key(uint32_t n) {
  switch (n) {
    case 1:
    case 7:
      return EditKey::home;
    case 4:
    case 8:
      return EditKey::end;
    case 3:
      return EditKey::del;
    default:
      return EditKey::none;
  }
}

EditKey final_key(uint8_t byte) {
  switch (byte) {
    case 'A':
      return EditKey::up;
    case 'B':
      return EditKey::down;
    case 'C':
      return EditKey::right;
    case 'D':
      return EditKey::left;
    case 'H':
      return EditKey::home;
    case 'F':
      return EditKey::end;
    default:
      return EditKey::none;
  }
}

}  // namespace

bool EscapeDecoder::feed(uint8_t byte) {
  switch (state_) {
    case State::start:
      state_ = byte == '[' ? State::parameters : State::done;
      break;
    case State::parameters:
      if (byte >= '0' && byte <= '9') {
        if (in_first_ && number_ < 1000) number_ = number_ * 10 + (byte - '0');
      } else if (byte == ';') {
        in_first_ = false;
      } else if (byte == '~') {
        key_ = keypad_key(number_);
        state_ = State::done;
        break;
      } else {
        // A final byte (or a byte no sequence holds, which ends it too).
        key_ = final_key(byte);
        state_ = State::done;
        break;
      }
      if (++parameter_bytes_ > kMaxParameterBytes) state_ = State::done;
      break;
    case State::done:
      break;
  }
  return state_ == State::done;
}

EditKey escape_key_read(KeyReadFor read_for, int64_t wait_us) {
  EscapeDecoder decoder;
  for (;;) {
    uint8_t byte = 0;
    if (read_for(&byte, wait_us) == 0) return EditKey::none;
    if (decoder.feed(byte)) return decoder.key();
  }
}
