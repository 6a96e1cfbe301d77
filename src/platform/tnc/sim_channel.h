// The simulated channel of the built-in TNC simulator: a 1200 bit/s
// channel on the machine's clock, with three AX.25 stations on it, each a
// link of its own: ECHO sends back what it gets, NODE is a node that names
// itself, CONFIG answers each line with "OK". A station also digipeats
// frames that name it.
#pragma once

#include <memory>

#include "platform/tnc/channel.h"

namespace tnc {

std::unique_ptr<Channel> make_sim_channel();

}  // namespace tnc
