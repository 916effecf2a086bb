// A manager for tests that send thousands of requests: net-snmp's own
// library, as its snmpget and snmpset use it (the same value notation,
// output and error names), in one process and one session, so that a
// request costs the agent's work rather than a tool's start.
//
//   snmp_requests COMMUNITY HOST:PORT TIMEOUT-SECONDS RETRIES
//
// Reads one request a line from stdin, fields parted by tabs:
//   get <TAB> OID
//   set <TAB> OID <TAB> TYPE <TAB> VALUE    (TYPE as snmpset's: i u s x o a ...)
// and writes for each "STATUS<TAB>LENGTH\n" and then LENGTH bytes of text.
// STATUS is the answer's error status by the library's name ("noError",
// "commitFailed", ...), the text what snmpget or snmpset prints on stdout
// for that answer (its varbinds with numeric names when it is noError,
// nothing otherwise); STATUS "failed" is a request that had no answer
// (a value the library cannot encode, a timeout), its text why.
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

void reply(const std::string& status, const std::string& text) {
  std::cout << status << '\t' << text.size() << '\n' << text;
  std::cout.flush();
}

// The status's name as the library spells it: "(commitFailed) Commit
// failed" gives "commitFailed".
std::string status_name(long errstat) {
  std::string s = snmp_errstring(static_cast<int>(errstat));
  if (!s.empty() && s[0] == '(') {
    const size_t end = s.find(')');
    return s.substr(1, end == std::string::npos ? std::string::npos : end - 1);
  }
  return s.substr(0, s.find(' '));
}

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    const size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

std::string printed(netsnmp_variable_list* vars) {
  std::string text;
  std::vector<char> buf(65536);
  for (netsnmp_variable_list* v = vars; v != nullptr; v = v->next_variable) {
    snprint_variable(buf.data(), buf.size(), v->name, v->name_length, v);
    text += buf.data();
    text += '\n';
  }
  return text;
}

void request(netsnmp_session* ss, const std::vector<std::string>& f) {
  const bool set = f[0] == "set" && f.size() == 4;
  if (!set && !(f[0] == "get" && f.size() == 2)) {
    reply("failed", "bad request line\n");
    return;
  }
  oid name[MAX_OID_LEN];
  size_t name_len = MAX_OID_LEN;
  if (snmp_parse_oid(f[1].c_str(), name, &name_len) == nullptr) {
    reply("failed", f[1] + ": " + snmp_api_errstring(snmp_errno) + "\n");
    return;
  }
  netsnmp_pdu* pdu = snmp_pdu_create(set ? SNMP_MSG_SET : SNMP_MSG_GET);
  if (set) {
    if (snmp_add_var(pdu, name, name_len, f[2].empty() ? '?' : f[2][0], f[3].c_str()) != 0) {
      const std::string why = snmp_api_errstring(snmp_errno);
      snmp_free_pdu(pdu);
      reply("failed", f[1] + ": " + why + "\n");
      return;
    }
  } else {
    snmp_add_null_var(pdu, name, name_len);
  }
  netsnmp_pdu* response = nullptr;
  const int status = snmp_synch_response(ss, pdu, &response);
  if (status == STAT_SUCCESS && response != nullptr) {
    if (response->errstat == SNMP_ERR_NOERROR) {
      reply("noError", printed(response->variables));
    } else {
      reply(status_name(response->errstat), "");
    }
  } else if (status == STAT_TIMEOUT) {
    reply("failed", std::string("Timeout: No Response from ") + ss->peername + "\n");
  } else {
    char* err = nullptr;
    snmp_error(ss, nullptr, nullptr, &err);
    reply("failed", std::string(err != nullptr ? err : "send failed") + "\n");
    free(err);
  }
  if (response != nullptr) snmp_free_pdu(response);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: snmp_requests COMMUNITY HOST:PORT TIMEOUT-SECONDS RETRIES\n");
    return 2;
  }
  netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_OID_OUTPUT_FORMAT, NETSNMP_OID_OUTPUT_NUMERIC);
  init_snmp("snmpapp");
  netsnmp_session session;
  snmp_sess_init(&session);
  session.version = SNMP_VERSION_2c;
  std::string community = argv[1];
  session.community = reinterpret_cast<u_char*>(community.data());
  session.community_len = community.size();
  session.peername = argv[2];
  session.timeout = static_cast<long>(std::atof(argv[3]) * 1000000L);
  session.retries = std::atoi(argv[4]);
  netsnmp_session* ss = snmp_open(&session);
  if (ss == nullptr) {
    snmp_sess_perror("snmp_requests", &session);
    return 1;
  }
  std::string line;
  while (std::getline(std::cin, line)) request(ss, split_tabs(line));
  snmp_close(ss);
  snmp_shutdown("snmpapp");
  return 0;
}
