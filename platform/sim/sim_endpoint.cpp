// Test endpoints: a host on a front port and a capture of the CPU side.
#include "platform/sim/sim_endpoint.h"

#include "platform/sim/sim_io.h"

namespace sim {

Endpoint::Endpoint(int unit, int port) : unit_(unit), port_(port) {
  sim_port_output_set(unit_, port_, &Endpoint::on_output, this);
  sim_port_carrier_set(unit_, port_, true);
}

Endpoint::~Endpoint() {
  sim_port_carrier_set(unit_, port_, false);
  sim_port_output_set(unit_, port_, nullptr, nullptr);
}

void Endpoint::send(std::span<const uint8_t> frame) { sim_port_input(unit_, port_, frame.data(), frame.size()); }

std::vector<std::vector<uint8_t>> Endpoint::take() {
  std::lock_guard<std::mutex> lk(mu_);
  std::vector<std::vector<uint8_t>> out;
  out.swap(frames_);
  return out;
}

size_t Endpoint::count() const {
  std::lock_guard<std::mutex> lk(mu_);
  return frames_.size();
}

void Endpoint::clear() {
  std::lock_guard<std::mutex> lk(mu_);
  frames_.clear();
}

void Endpoint::carrier(bool up) { sim_port_carrier_set(unit_, port_, up); }

void Endpoint::on_output(void* ctx, int, int, const uint8_t* frame, size_t len) {
  auto* self = static_cast<Endpoint*>(ctx);
  std::lock_guard<std::mutex> lk(self->mu_);
  self->frames_.emplace_back(frame, frame + len);
}

CpuCapture::CpuCapture() { sim_cpu_output_set(&CpuCapture::on_output, this); }

CpuCapture::~CpuCapture() { sim_cpu_output_set(nullptr, nullptr); }

std::vector<SimCpuFrame> CpuCapture::take() {
  std::lock_guard<std::mutex> lk(mu_);
  std::vector<SimCpuFrame> out;
  out.swap(frames_);
  return out;
}

size_t CpuCapture::count() const {
  std::lock_guard<std::mutex> lk(mu_);
  return frames_.size();
}

void CpuCapture::on_output(void* ctx, SimCpuFrame&& frame) {
  auto* self = static_cast<CpuCapture*>(ctx);
  std::lock_guard<std::mutex> lk(self->mu_);
  self->frames_.push_back(std::move(frame));
}

}  // namespace sim
