// A test endpoint on a front port: what a host plugged into the port would
// see. It sends frames into the port and keeps every frame that leaves it.
// Attaching raises the port's carrier; destroying the endpoint detaches it
// (carrier down).
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "platform/sim/sim_io.h"

namespace sim {

class Endpoint {
 public:
  Endpoint(int unit, int port);
  ~Endpoint();
  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;

  // A frame arrives on the port from this endpoint.
  void send(std::span<const uint8_t> frame);
  // Frames that left the port since the last take, oldest first.
  std::vector<std::vector<uint8_t>> take();
  size_t count() const;
  void clear();
  void carrier(bool up);

  int unit() const { return unit_; }
  int port() const { return port_; }

 private:
  static void on_output(void* ctx, int unit, int port, const uint8_t* frame, size_t len);

  int unit_;
  int port_;
  mutable std::mutex mu_;
  std::vector<std::vector<uint8_t>> frames_;
};

// Collects every frame the chip hands to the CPU while it exists (it takes
// the CPU output over and gives it back to nothing when destroyed).
class CpuCapture {
 public:
  CpuCapture();
  ~CpuCapture();
  CpuCapture(const CpuCapture&) = delete;
  CpuCapture& operator=(const CpuCapture&) = delete;

  std::vector<SimCpuFrame> take();
  size_t count() const;

 private:
  static void on_output(void* ctx, SimCpuFrame&& frame);

  mutable std::mutex mu_;
  std::vector<SimCpuFrame> frames_;
};

}  // namespace sim
