// The GVRP receive path on any bytes: the frame checks, the PDU reader,
// the database (recycling when full) and the machines the messages drive,
// on an engine with ports 1 and 2 taking part; indications do nothing.
// First byte: bit 0 the receiving port - 1, bit 1 a few hundred ticks of
// timers after the frame. The rest is the frame, from its destination
// address on, in a buffer of exactly its size.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "managers/gvrp/garp.h"
#include "managers/gvrp/gvrp.h"
#include "managers/gvrp/gvrp_pdu.h"

namespace {

void noop_indication(GarpApplication*, GarpPort*, uint32_t, uint32_t) {}

void tx(GarpApplication* app, GarpPort* port) {
  GvfWriter w;
  gvf_wrmsg_init(&w);
  for (int32_t i = 0; i <= garp_last_index(app); ++i) {
    GvrpMsg m{gid_next_tx(port, static_cast<uint32_t>(i)), 1};
    if (m.event != 0) gvf_wrmsg(&w, &m);
  }
  gvf_wrmsg_end(&w);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t control = data[0];
  GarpApplication app;
  gvd_create_gvd(kGvdEntries, &app.database);
  app.ops.join_indication = noop_indication;
  app.ops.leave_indication = noop_indication;
  app.ops.transmit = tx;
  app.ops.receive = gvr_rcv;
  for (uint32_t p : {1u, 2u}) {
    gid_create_port(&app, p, 1, 1);
    gip_connect_port(&app, p);
  }
  std::vector<uint8_t> frame(data + 1, data + size);
  gid_rcv_pdu(&app, frame.data(), static_cast<uint32_t>(frame.size()), (control & 1) + 1u);
  if ((control & 2) != 0) {
    for (int i = 0; i < 700; ++i) garp_thread_pass(&app);
  }
  while (app.ports != nullptr) gid_destroy_port(&app, app.ports->port_id);
  gvd_destroy_gvd(app.database);
  return 0;
}
