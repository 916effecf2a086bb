// BPDU bytes, frame checks, receive checks, the call queue and the
// interface's parameter checks of one RSTP engine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log/log_core.h"
#include "core/log/log_sink.h"
#include "tests/stp/rstp_lab.h"

using namespace rstp_lab;

namespace {

struct Captured {
  uint8_t level;
  uint32_t module;
  std::string text;
};

// Collects the events written while it lives.
struct EventCapture : LogSink {
  std::vector<Captured> events;
  uint32_t mask = 0xff;
  EventCapture() {
    static const LogSinkOps kOps{
        [] { return "RSTPTEST"; },
        [] { return 0u; },
        [](uint32_t m, LogSink* s) { static_cast<EventCapture*>(s)->mask = m; },
        [](LogSink* s) { return static_cast<EventCapture*>(s)->mask; },
        [](uint8_t level, uint32_t module, uint32_t, const char* text, LogSink* s) {
          static_cast<EventCapture*>(s)->events.push_back({level, module, text});
        },
        [](LogSink*) {},
        [](uint32_t*, LogSink*) { return 0u; },
        [](LogEntry*, char*, uint32_t, LogSink*) { return 0; },
        [](LogNotifier, LogSink*) {},
    };
    ops = kOps;
    logcore_init();
    logcore_register(this);
    logcore_update_mask();
  }
  ~EventCapture() { logcore_unregister(this); }
  bool has(uint8_t level, const std::string& text) const {
    for (const auto& e : events) {
      if (e.level == level && e.module == 45 && e.text == text) return true;
    }
    return false;
  }
};

std::vector<uint8_t> sent_bpdu(Lab& lab, uint32_t builder(uint8_t, uint16_t, uint8_t*), uint16_t port) {
  lab.use(0);
  uint8_t out[36];
  const uint32_t n = builder(0, port, out);
  return std::vector<uint8_t>(out, out + n);
}

}  // namespace

TEST(RstpCodec, BuildsTheThreeKindsByteForByte) {
  Lab lab;
  lab.add_bridge(4, 0x10);
  lab.drop_all = true;
  lab.set_link(0, 3, 1);
  // A designated, proposing port of the root bridge (priority 32768).
  const std::vector<uint8_t> rst = sent_bpdu(lab, FL_RstpBuildRstp, 3);
  const std::vector<uint8_t> expect_rst = {
      0x00, 0x00, 0x02, 0x02, 0x4E,                                // RST: designated, proposal, agreement
      0x80, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x10,              // root id
      0x00, 0x00, 0x00, 0x00,                                      // cost
      0x80, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x10,              // bridge id
      0x80, 0x03,                                                  // port id
      0x00, 0x00, 0x14, 0x00, 0x02, 0x00, 0x0F, 0x00,              // ages, hello, delay
      0x00};                                                       // version 1 length
  EXPECT_EQ(rst, expect_rst);
  const std::vector<uint8_t> cfg = sent_bpdu(lab, FL_RstpBuildConfig, 3);
  ASSERT_EQ(cfg.size(), 35u);
  EXPECT_EQ(std::vector<uint8_t>(cfg.begin(), cfg.begin() + 5), (std::vector<uint8_t>{0, 0, 0, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(cfg.begin() + 5, cfg.end()), std::vector<uint8_t>(rst.begin() + 5, rst.end() - 1));
  uint8_t tcn[4];
  EXPECT_EQ(FL_RstpBuildTcn(tcn), 4u);
  EXPECT_EQ(std::vector<uint8_t>(tcn, tcn + 4), (std::vector<uint8_t>{0, 0, 0, 0x80}));
}

TEST(RstpCodec, FrameChecksTakeTheShorterLengthAndDropBadFrames) {
  auto frame = [](std::vector<uint8_t> head, uint16_t length, std::vector<uint8_t> llc, size_t payload) {
    std::vector<uint8_t> f = {0x01, 0x80, 0xC2, 0, 0, 0, 2, 0, 0, 0, 0, 9};
    f.reserve(f.size() + head.size() + 2 + llc.size() + payload);
    f.insert(f.end(), head.begin(), head.end());
    f.push_back(static_cast<uint8_t>(length >> 8));
    f.push_back(static_cast<uint8_t>(length));
    f.insert(f.end(), llc.begin(), llc.end());
    f.resize(f.size() + payload, 0);
    return f;
  };
  const std::vector<uint8_t> llc = {0x42, 0x42, 0x03};
  struct Case {
    const char* what;
    std::vector<uint8_t> f;
    int32_t len;
  };
  const Case cases[] = {
      {"plain config", frame({}, 38, llc, 43), 35},
      {"tagged", frame({0x81, 0x00, 0x00, 0x01}, 39, llc, 43), 36},
      {"length beyond the frame", frame({}, 1000, llc, 10), 10},
      {"padding after the BPDU", frame({}, 7, llc, 43), 4},
      {"length below 7", frame({}, 6, llc, 43), -1},
      {"EtherType instead of length", frame({}, 0x0800, llc, 43), -1},
      {"bad LLC", frame({}, 38, {0x42, 0x43, 0x03}, 43), -1},
      {"bad control", frame({}, 38, {0x42, 0x42, 0x13}, 43), -1},
      {"cut in the header", std::vector<uint8_t>(13, 0), -1},
      {"tag without length", {0x01, 0x80, 0xC2, 0, 0, 0, 2, 0, 0, 0, 0, 9, 0x81, 0x00, 0, 1}, -1},
      {"cut in the LLC", frame({}, 38, {0x42}, 0), -1},
  };
  for (const Case& c : cases) {
    const uint8_t* bpdu = nullptr;
    EXPECT_EQ(FL_RstpFrameToBpdu(c.f.data(), static_cast<uint32_t>(c.f.size()), &bpdu), c.len) << c.what;
  }
}

TEST(RstpCodec, ReceiveChecks) {
  struct Case {
    const char* what;
    BpduSpec spec;
    uint8_t force_version;
    uint32_t result;
    uint32_t stp_partner;
  };
  auto spec = [](auto change) {
    BpduSpec s;
    s.root_prio = 4096;
    change(s);
    return s;
  };
  const Case cases[] = {
      {"RST", spec([](BpduSpec&) {}), 2, 0, 0},
      {"RST from an MSTP bridge (version 3)", spec([](BpduSpec& s) { s.version = 3; }), 2, 0, 0},
      {"RST in STP-compatible mode", spec([](BpduSpec&) {}), 0, kRstpErrDiscard, 0},
      {"RST of 35 bytes", spec([](BpduSpec& s) { s.len = 35; }), 2, kRstpErrDiscard, 0},
      {"version 1", spec([](BpduSpec& s) { s.version = 1; }), 2, kRstpErrDiscard, 0},
      {"config", spec([](BpduSpec& s) { s.version = 0; s.type = 0; s.flags = 0; s.len = 35; }), 0, 0, 1},
      {"config, age = max age", spec([](BpduSpec& s) { s.version = 0; s.type = 0; s.flags = 0; s.len = 35; s.msg_age = s.max_age; }), 2, 0, 1},
      {"config, age > max age", spec([](BpduSpec& s) { s.version = 0; s.type = 0; s.flags = 0; s.len = 35; s.msg_age = s.max_age + 1; }), 2, kRstpErrDiscard, 0},
      {"config, hello 0", spec([](BpduSpec& s) { s.version = 0; s.type = 0; s.flags = 0; s.len = 35; s.hello = 0; }), 2, kRstpErrDiscard, 0},
      {"config of 34 bytes", spec([](BpduSpec& s) { s.version = 0; s.type = 0; s.flags = 0; s.len = 34; }), 2, kRstpErrDiscard, 0},
      {"RST type without role is a config", spec([](BpduSpec& s) { s.flags = 0; }), 2, 0, 1},
      {"TCN", spec([](BpduSpec& s) { s.version = 0; s.type = 0x80; s.len = 4; }), 2, 0, 1},
      {"TCN of version 2", spec([](BpduSpec& s) { s.version = 2; s.type = 0x80; s.len = 4; }), 2, kRstpErrDiscard, 0},
      {"unknown type", spec([](BpduSpec& s) { s.type = 0x44; }), 2, kRstpErrDiscard, 0},
      {"3 bytes", spec([](BpduSpec& s) { s.len = 3; }), 2, kRstpErrDiscard, 0},
  };
  for (const Case& c : cases) {
    Lab lab;
    lab.add_bridge(2, 0x10);
    lab.use(0);
    FE_Rstp_SetForceVersion(c.force_version);
    lab.drop_all = true;
    lab.set_link(0, 1, 1);
    EXPECT_EQ(lab.inject(0, 1, make_bpdu(c.spec)), c.result) << c.what;
    EXPECT_EQ(lab.port(0, 1).B_stpPartner, c.stp_partner) << c.what;
  }
  // A non-zero protocol identifier is discarded.
  Lab lab;
  lab.add_bridge(2, 0x10);
  lab.drop_all = true;
  lab.set_link(0, 1, 1);
  std::vector<uint8_t> b = make_bpdu(BpduSpec{});
  b[1] = 1;
  EXPECT_EQ(lab.inject(0, 1, b), kRstpErrDiscard);
  // A BPDU on a port whose link is down (role Disabled) is ignored.
  EXPECT_EQ(lab.inject(0, 2, make_bpdu(BpduSpec{})), 0u);
  EXPECT_EQ(lab.port(0, 2).B_rcvdMsg, 0u);
}

TEST(RstpCodec, OwnConfigBpduLoopedBackIsNotReceivedInformation) {
  Lab lab;
  lab.add_bridge(2, 0x10);
  lab.use(0);
  FE_Rstp_SetForceVersion(0);
  lab.drop_all = true;
  lab.set_link(0, 1, 1);
  const std::vector<uint8_t> own = sent_bpdu(lab, FL_RstpBuildConfig, 1);
  EXPECT_EQ(lab.inject(0, 1, own), 0u);
  EXPECT_EQ(lab.port(0, 1).B_stpPartner, 0u);
  EXPECT_EQ(lab.port(0, 1).B_infoIs, kRstpInfoMine);
  EXPECT_EQ(std::memcmp(lab.port(0, 1).B_msgPriority.B_designatedBridgeId, lab.bridge_rec(0).B_bridgeId, 8), 0);
}

TEST(RstpEngine, CallQueueHolds519Entries) {
  RstpCallQueue q;
  FL_RstpCallQueueInit(&q);
  EventCapture events;
  for (int i = 0; i < 520; ++i) FL_RstpCallQueuePut(&q, 0, 0, static_cast<uint16_t>(i + 1), EN_SM_PTX);
  RstpCallEntry e{};
  int n = 0;
  uint16_t last = 0;
  while (FL_RstpCallQueueGet(&q, &e)) {
    EXPECT_EQ(e.B_portNum, last + 1);  // first in, first out
    last = e.B_portNum;
    ++n;
  }
  EXPECT_EQ(n, 519);
  EXPECT_TRUE(events.has(0, "Fila de chamadas do RSTP esta cheia"));
}

TEST(RstpEngine, PortListRunsFromTheLastPortDown) {
  Lab lab;
  lab.add_bridge(26, 0x10);
  const RstpBridge& br = lab.bridge_rec(0);
  std::vector<uint16_t> order;
  for (uint16_t p = br.B_portListHead; p != 0; p = br.B_portNext[p]) order.push_back(p);
  ASSERT_EQ(order.size(), 26u);
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], 26 - i);
  EXPECT_EQ(lab.port(0, 5).B_portId[0], 128);
}

TEST(RstpEngine, ParameterChecksRefuseAndLog) {
  Lab lab;
  lab.add_bridge(4, 0x10);
  lab.use(0);
  EventCapture events;
  EXPECT_EQ(FE_Rstp_SetBridgePriority(4097), kRstpErrBridgePriority);
  EXPECT_TRUE(events.has(1, "Verificar Parametros da Bridge: Prioridade da Bridge invalida"));
  uint16_t v = 0;
  FE_Rstp_GetBridgePriority(&v);
  EXPECT_EQ(v, 32768);
  EXPECT_EQ(FE_Rstp_SetHelloTime(11), kRstpErrHello);
  EXPECT_EQ(FE_Rstp_SetMaxAge(5), kRstpErrMaxAge);
  EXPECT_EQ(FE_Rstp_SetForwardDelay(31), kRstpErrFwdDelay);
  EXPECT_EQ(FE_Rstp_SetForceVersion(3), kRstpErrForceVersion);
  EXPECT_EQ(FE_Rstp_SetHelloTime(1), 0u);
  FE_Rstp_GetHelloTime(&v);
  EXPECT_EQ(v, 1);

  events.events.clear();
  EXPECT_EQ(FE_Rstp_SetPortPriority(1, 100), -1);
  EXPECT_TRUE(events.events.empty());
  EXPECT_EQ(FE_Rstp_SetPortPriority(1, 256), static_cast<int32_t>(kRstpErrPortPriority));
  EXPECT_TRUE(events.has(1, "Verificar Parametros da Bridge: Prioridade da porta invalido, valor: 256"));
  EXPECT_EQ(FE_Rstp_SetPortPathCost(1, 200000001), kRstpErrPathCost);
  EXPECT_EQ(FE_Rstp_SetPortAdminP2P(1, 3), kRstpErrP2P);
  EXPECT_EQ(FE_Rstp_SetPortPathCost(65, 10), kRstpErrPortNum);
  EXPECT_EQ(FE_Rstp_SetPortPathCost(0, 10), kRstpErrPortNum);
  RstpPortParamSet bad_bridge{10, kRstpUnchanged16, kRstpUnchanged8, kRstpUnchanged8, kRstpUnchanged8,
                              kRstpUnchanged8};
  EXPECT_EQ(FE_Rstp_SetPortParam(1, 1, &bad_bridge), kRstpErrBridgeNum);

  EXPECT_EQ(FE_Rstp_SetPortPriority(1, 16), 0);
  EXPECT_EQ(FE_Rstp_SetPortPathCost(1, 0), 0u);
  uint32_t w = 0;
  FE_Rstp_GetPortInfo(1, &w, 7, sizeof(w));
  EXPECT_EQ(w, 0u);
  FE_Rstp_GetPortInfo(1, &w, 1, sizeof(w));
  EXPECT_EQ(w, 200000u);  // the automatic cost of a 100 Mb/s port
  FE_Rstp_GetPortInfo(1, &w, 6, sizeof(w));
  EXPECT_EQ(w, 16u);
  char text[13];
  FE_Rstp_GetPortInfo(1, text, 5, sizeof(text));
  EXPECT_STREQ(text, "Desativada");  // link down
}

TEST(RstpEngine, StoppedEngineAnswers407) {
  Lab lab;
  lab.add_bridge(4, 0x10);
  lab.use(0);
  FL_RstpStopEngine();
  RstpBridgeInfo info{};
  EXPECT_EQ(FE_Rstp_GetBridgeInfo(0, &info), kRstpErrNotRunning);
  EXPECT_EQ(FE_Rstp_SetPortPathCost(1, 10), kRstpErrNotRunning);
  EXPECT_EQ(lab.inject(0, 1, make_bpdu(BpduSpec{})), kRstpErrNotRunning);
  uint16_t v = 1;
  FE_Rstp_GetMaxAge(&v);
  EXPECT_EQ(v, 0);
}
