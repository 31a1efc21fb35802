// y7_peer [MODE [WRONG_STEP]]: serves the Y7 upload protocol on 127.0.0.1,
// prints its port, and runs until standard input closes. Modes: correct,
// wrong-prefix, split-reply, drop-mid-file, silence, stop-reading,
// trickle, flood.
#include <cstdlib>
#include <iostream>
#include <string>

#include "y7_peer.h"

int main(int argc, char** argv) {
  tq::sim::Y7PeerMode mode = tq::sim::Y7PeerMode::Correct;
  if (argc > 1 && !tq::sim::ParseY7PeerMode(argv[1], mode)) {
    std::cerr << "y7_peer: unknown mode " << argv[1] << "\n";
    return 2;
  }
  tq::sim::Y7Peer peer(mode, argc > 2 ? std::atoi(argv[2]) : 1);
  std::cout << peer.Port() << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
  }
  return 0;
}
