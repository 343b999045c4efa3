// The trackers' deployment settings of the benchmarks (keys of their own, a
// collection server where nothing listens), as an environment table text
// with `extra` entries of "trackers" before them.
#pragma once

#include <string>

namespace bench {

inline std::string key256(int step, int offset) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string key;
  for (int i = 0; i < 256; ++i) key += alphabet[static_cast<std::size_t>(i * step + offset) % alphabet.size()];
  return key;
}

inline std::string trackerSettingsTable(const std::string& extra = "") {
  return "{'trackers': {" + extra + "'rc4_payload_key': '" + key256(37, 11) + "', 'qkdid_pack_constant': '" +
         key256(7, 3) +
         "', 'qkdid_check_key': 'k2v9x4m1q8w3e7r6t5y0u2i9o8p7a6s5d4f3g2h1j0zb', "
         "'aid_token_constant': '0123456789abcdef0123456789abcdef', "
         "'collection_server': 'http://127.0.0.1:9'}}";
}

}  // namespace bench
