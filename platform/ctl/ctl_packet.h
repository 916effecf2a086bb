#pragma once

#include <string>
#include <string_view>
#include <vector>

// "rx start|stop|clear|show": the receive watcher. 0, or -1 with why.
int ctl_rx_watch(std::string_view what, std::vector<std::string>& lines, std::string& why);
// "tx <port> <hex> [tagged]": sends the frame out of the front port.
int ctl_tx(int label, std::string_view hex, bool tagged, std::string& why);
